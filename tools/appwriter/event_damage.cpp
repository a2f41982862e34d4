/*
 * Builds broken copies of an event program: a named list with one kind of damage per copy, and a
 * seeded copy with a few random changes. Catalogue holds the caller's program and a second copy
 * with sample events appended; its methods hand Add a name and a change, and Add tries the change
 * on the first, then on the second, and stores the result. The Find helpers search events, items,
 * parameters and tokens and give pointers into the copy being changed, valid while its vectors
 * keep their elements in place. Many changes set a stored field such as sizeField and leave the
 * items themselves as they were.
 */
#include "event_damage.h"

#include <functional>

#include "event_text.h"

namespace velm::appwriter {

namespace {

// Events holding one of each part the catalogue damages, for programs that
// lack them.
const char* const kSample = R"(
  group "sample"
  event
    if system 2
      22 e(active@1, 16){i16 0} + e(system, 21)("s", 1, 2)
      23 = (1 + 2) * 3
    if counter@2 80
      23 = 0
    do system 7
      39 "sample"
    do active@1 1
      16 parent=active@1 x=1 y=2
    do active@1 29
      18 x=1 def=1 speed=10
    do system 25
      25
    do text@3 81
      21 x=0 y=0
      10 1 "p"
    do active@1 31
      64 "t"
    loop "l" 2
  end
  event
    if system 0
    block active@1
  end
  event
    if active@1 40
      1 active@1
  end
  endblock
  endgroup
)";

using Change = std::function<bool(EventProgram&)>;

// Gives the first match, going event by event and through an event's conditions before its
// actions, or null. The pointer leads into the vectors of p, so inserting or erasing events or
// items afterwards can leave it dangling.
template <typename F>
EventItem* FindItem(EventProgram& p, F pred) {
  for (EventGroup& e : p.events) {
    for (EventItem& c : e.conditions)
      if (pred(c)) return &c;
    for (EventItem& a : e.actions)
      if (pred(a)) return &a;
  }
  return nullptr;
}

// The search runs inside the predicate given to FindItem: the lambda notes the parameter's address
// in found and answers true to stop the walk over the items. Null when nothing matches.
EventParam* FindParam(EventProgram& p, const std::function<bool(EventParam&)>& pred) {
  EventParam* found = nullptr;
  FindItem(p, [&](EventItem& item) {
    for (EventParam& param : item.params)
      if (pred(param)) {
        found = &param;
        return true;
      }
    return false;
  });
  return found;
}

// Null when no parameter has the code. The callers then answer false, which makes Add turn to the
// program with the sample events.
EventParam* FindCode(EventProgram& p, int16_t code) {
  return FindParam(p, [code](EventParam& param) { return param.code == code; });
}

// Two tokens at least, so that a change to tokens[0] leaves another token behind it and dropping
// the last one leaves the list filled.
EventParam* FindExpression(EventProgram& p) {
  return FindParam(p, [](EventParam& param) { return param.tokens.size() >= 2; });
}

// The same trick one level deeper: FindParam stops at the parameter whose token matched, and the
// token's address is kept in found.
ExprToken* FindToken(EventProgram& p, const std::function<bool(const ExprToken&)>& pred) {
  ExprToken* found = nullptr;
  FindParam(p, [&](EventParam& param) {
    for (ExprToken& t : param.tokens)
      if (pred(t)) {
        found = &t;
        return true;
      }
    return false;
  });
  return found;
}

// The condition flag is part of the test because conditions and actions are numbered apart: system
// number 0 occurs in this file both as a condition and as an action.
bool IsSystem(const EventItem& item, bool condition, int16_t number) {
  return item.condition == condition && item.type == evt::kSystem && item.number == number;
}

// The size of each event as written in wide text.
std::vector<size_t> EventSizes(const EventProgram& p) {
  std::vector<EventPlace> places;
  // Trailing bytes come after the last event and belong to none, so they are taken off the end.
  // With events at 0 and 40, 100 bytes in all and 4 of them trailing, the end is 96 and the sizes
  // are 40 and 56.
  const size_t end = p.EncodeEvents(TextForm::Wide, &places).size() - p.trailing.size();
  std::vector<size_t> sizes;
  for (size_t i = 0; i < places.size(); ++i) sizes.push_back((i + 1 < places.size() ? places[i + 1].at : end) - places[i].at);
  return sizes;
}

// The size of an item as written in wide text.
size_t SizeOf(EventItem item) {
  // A target names the label of a group, and the program built here for measuring has no such
  // group. The item is a copy, so the caller's keeps its target.
  for (EventParam& p : item.params) p.target.reset();
  EventProgram one;
  // The item goes into the action list even if it is a condition; just its length matters here.
  one.events.push_back(Event({}, {std::move(item)}));
  // 16 is what the one event takes beside its item: an encoding of 36 bytes means an item of 20.
  return one.EncodeEvents().size() - 16;
}

EventGroup OneEvent(std::vector<EventItem> conditions, std::vector<EventItem> actions) {
  return Event(std::move(conditions), std::move(actions));
}

// An event evaluating these tokens (the end token not added).
EventGroup ExpressionEvent(std::vector<ExprToken> tokens) {
  // The tokens are put in after the parameter is built, replacing what ExpressionParam placed
  // there. The list therefore stands exactly as given, and the caller decides whether it has an
  // end token.
  EventParam param = ExpressionParam(evt::kExpression, std::vector<ExprToken>{});
  param.tokens = std::move(tokens);
  return OneEvent({Condition(evt::kSystem, 0)}, {Action(evt::kSystem, 42, 0, {param})});
}

// Gives n times before, once middle, n times after, and the end token. For n = 2 with "(", 1 and
// ")" that is ( ( 1 ) ) and the end, six tokens.
std::vector<ExprToken> Repeated(size_t n, const std::vector<ExprToken>& before, const std::vector<ExprToken>& middle,
                                const std::vector<ExprToken>& after) {
  std::vector<ExprToken> out;
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), before.begin(), before.end());
  out.insert(out.end(), middle.begin(), middle.end());
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), after.begin(), after.end());
  out.push_back(EndToken());
  return out;
}

// Collects the variants. The order of the calls to its methods is the order of the list, and Take
// empties the object, so it comes last.
class Catalogue {
 public:
  // The sample's events are taken and the rest of the sample program is dropped, so header counts
  // and trailing bytes stay the caller's. They go at the end, which keeps events[0] the caller's
  // first event if there is one.
  explicit Catalogue(const EventProgram& program) : original_(program), sampled_(program) {
    const EventProgram sample = AssembleEvents(kSample);
    sampled_.events.insert(sampled_.events.end(), sample.events.begin(), sample.events.end());
  }

  std::vector<EventVariant> Take() { return std::move(variants_); }

  // The change made to the program, or, when it finds nothing to change
  // there, to the program with the sample events.
  void Add(const std::string& name, const Change& change) {
    // A fresh copy for each change, so that damage from one variant does not leak into the next.
    EventProgram copy = original_;
    if (!change(copy)) {
      copy = sampled_;
      // If the sample does not help either, no variant of this name is stored and nothing reports
      // it.
      if (!change(copy)) return;
    }
    variants_.push_back({name, std::move(copy)});
  }
  // A change that needs nothing of the program.
  void Always(const std::string& name, const std::function<void(EventProgram&)>& change) {
    // Answering true means Add keeps the copy of the original program and does not turn to the
    // sample.
    Add(name, [&](EventProgram& p) {
      change(p);
      return true;
    });
  }
  void Append(const std::string& name, const std::vector<EventGroup>& events) {
    Always(name, [&](EventProgram& p) { p.events.insert(p.events.end(), events.begin(), events.end()); });
  }

  void Events() {
    // Wraps a change to the first event. The true size is measured before the change runs, so an
    // override set by the change does not disturb it. The wrapped change is captured by value
    // because the returned lambda outlives this call.
    const auto first = [](const std::function<void(EventGroup&, size_t size)>& change) {
      return [change](EventProgram& p) {
        if (p.events.empty()) return false;
        change(p.events[0], EventSizes(p)[0]);
        return true;
      };
    };
    // An event's size is stored negated. For an event of 40 bytes, size(40 - 2) gives -38, a claim
    // of 38 bytes.
    const auto size = [](int n) { return static_cast<int16_t>(-n); };
    Add("event size 0", first([](EventGroup& e, size_t) { e.sizeField = 0; }));
    Add("event size one word short", first([&](EventGroup& e, size_t n) { e.sizeField = size(int(n) - 2); }));
    Add("event size one word long", first([&](EventGroup& e, size_t n) { e.sizeField = size(int(n) + 2); }));
    // Claims 8 bytes, fewer than the 16 that SizeOf counts for the event's own part.
    Add("event size below its header", first([](EventGroup& e, size_t) { e.sizeField = -8; }));
    Add("event size beyond the program", first([](EventGroup& e, size_t) { e.sizeField = -0x7FF0; }));
    Add("event size positive", first([](EventGroup& e, size_t n) { e.sizeField = static_cast<int16_t>(n); }));
    Add("event size odd", first([&](EventGroup& e, size_t n) { e.sizeField = size(int(n) - 1); }));
    Add("last event size beyond the program", [&](EventProgram& p) {
      if (p.events.empty()) return false;
      // For a last event of 40 bytes this stores -42, so the claimed end lies one word past the
      // real one.
      p.events.back().sizeField = size(int(EventSizes(p).back()) + 2);
      return true;
    });
    // A negative more asks for a count of 255; otherwise more is added to the real count, so 3
    // items with more = 1 are announced as 4.
    const auto counted = [](bool conditions, int more) {
      return [conditions, more](EventProgram& p) {
        for (EventGroup& e : p.events) {
          const size_t n = conditions ? e.conditions.size() : e.actions.size();
          // Events with no such items are passed over, so that the false count stands beside at
          // least one real item.
          if (n == 0) continue;
          const uint8_t count = static_cast<uint8_t>(more < 0 ? 255 : n + static_cast<size_t>(more));
          (conditions ? e.conditionCountField : e.actionCountField) = count;
          return true;
        }
        return false;
      };
    };
    Add("condition count one beyond the items", counted(true, 1));
    Add("condition count 255", counted(true, -1));
    Add("action count one beyond the items", counted(false, 1));
    Add("action count 255", counted(false, -1));
    Add("a cut event after the last", [](EventProgram& p) {
      // Replaces the program's own trailing bytes if it had some, and needs no event, so it
      // applies to an empty program too.
      p.trailing = {0xF0, 0xFF, 0x01, 0x00};
      return true;
    });
  }

  void Items() {
    // The whole set is made twice, first for conditions and then for actions, with the word at the
    // front or in the middle of the variant's name.
    for (bool condition : {true, false}) {
      const std::string what = condition ? "condition" : "action";
      // Applies the change to the first item of the wanted sort; without one it answers false.
      const auto item = [condition](const std::function<void(EventItem&)>& change) {
        return [condition, change](EventProgram& p) {
          EventItem* i = FindItem(p, [condition](EventItem& it) { return it.condition == condition; });
          if (!i) return false;
          change(*i);
          return true;
        };
      };
      // 13 is one byte below the 14 that an item takes before its parameters, the same 14 that
      // Params subtracts, and 0xFFFF is the most the 16-bit field can hold.
      for (uint16_t size : {0, 1, 13, 0xFFFF})
        Add(what + " size " + std::to_string(size), item([size](EventItem& i) { i.sizeField = size; }));
      // SizeOf works on a copy taken before the field is set, so the sum is the real length plus
      // one word.
      Add(what + " size one word long", item([](EventItem& i) { i.sizeField = static_cast<uint16_t>(SizeOf(i) + 2); }));
      Add(what + " parameter count one beyond", item([](EventItem& i) {
            i.paramCountField = static_cast<uint8_t>(i.params.size() + 1);
          }));
      Add(what + " parameter count 255", item([](EventItem& i) { i.paramCountField = 255; }));
      for (int16_t type : {0, 1, 10, 31, 128, 200, -8, -100, 32767})
        Add(what + " of type " + std::to_string(type) + " (no dispatcher)", item([type](EventItem& i) {
              // The handle is cleared together with the type, so that the new type does not come
              // with a definition handle meant for the old one.
              i.type = type;
              i.handle = 0;
            }));
      for (int16_t number : {200, 1000, 32767})
        Add("system " + what + " " + std::to_string(number) + " (beyond its table)",
            item([number](EventItem& i) {
              // Here the handle stays as it was; type and number alone are changed.
              i.type = evt::kSystem;
              i.number = number;
            }));
      Add("kind " + what + " 1000 (beyond its table)", item([](EventItem& i) {
            // Type 7 is the counter among the object kinds named in event_text.cpp, which run from
            // 0 to 9.
            i.type = 7;
            i.handle = 0;
            i.number = 1000;
          }));
      Add("plug-in " + what + " 1000", item([](EventItem& i) {
            // Type 40 lies above those kinds. The item keeps its handle.
            i.type = 40;
            i.number = 1000;
          }));
    }
    Add("condition stored with an action's number", [](EventProgram& p) {
      EventItem* i = FindItem(p, [](EventItem& it) { return it.condition; });
      if (!i) return false;
      // The stored number is overridden while the item stays a condition in memory. A condition
      // gets the positive 5 here, and an action the negative -14 below, so the sign contradicts
      // the list the item is in.
      i->numberField = 5;
      return true;
    });
    Add("action stored with a condition's number", [](EventProgram& p) {
      EventItem* i = FindItem(p, [](EventItem& it) { return !it.condition; });
      if (!i) return false;
      i->numberField = -14;
      return true;
    });
  }

  void Params() {
    const auto param = [](const std::function<void(EventParam&)>& change) {
      return [change](EventProgram& p) {
        // Accepts whatever parameter comes first, so the same size damage can fall on a text, an
        // object or an expression, depending on the program.
        EventParam* found = FindParam(p, [](EventParam&) { return true; });
        if (!found) return false;
        change(*found);
        return true;
      };
    };
    for (int16_t size : {0, 2, 3, 0x7FFF, -4})
      Add("parameter size " + std::to_string(size), param([size](EventParam& p) { p.sizeField = size; }));
    Add("parameter size one word long", [](EventProgram& p) {
      // Two parameters are asked for, so that the extra word reaches into the next parameter and
      // not past the end of the item.
      EventItem* i = FindItem(p, [](EventItem& it) { return it.params.size() >= 2; });
      if (!i) return false;
      // The parameter is measured inside a bare action, whose own 14 bytes are then taken off. A
      // parameter of 6 bytes gives 20 - 14 + 2 = 8.
      i->params[0].sizeField = static_cast<int16_t>(SizeOf(Action(0, 0, 0, {i->params[0]})) - 14 + 2);
      return true;
    });
    for (int16_t code : {0, -1, 70, 1000})
      Add("parameter code " + std::to_string(code), param([code](EventParam& p) { p.code = code; }));
    // Texts without their terminator (the wide form's sizes).
    Add("text parameter without its terminator", [](EventProgram& p) {
      EventParam* t = FindCode(p, evt::kText);
      if (!t || t->texts.empty()) return false;
      // Four bytes stand before the text and a wide character takes two. The sample's one-letter
      // text gives 6, where its terminator would end at byte 8.
      t->sizeField = static_cast<int16_t>(4 + 2 * t->texts[0].text.size());
      return true;
    });
    Add("fixed-width text filling its field", [](EventProgram& p) {
      // A width of 0 marks a text of variable length, which has no field to fill, so such texts
      // are skipped.
      EventParam* t = FindParam(p, [](EventParam& q) { return !q.texts.empty() && q.texts[0].width; });
      if (!t) return false;
      // As many characters as the field is wide leave no place in it for a terminator.
      t->texts[0].text = std::u16string(t->texts[0].width, u'x');
      return true;
    });
  }

  void Tokens() {
    // Changes the first token of an expression that has at least two, so there is a further token
    // for a wrong size to run into or miss.
    const auto token = [](const std::function<void(ExprToken&)>& change) {
      return [change](EventProgram& p) {
        EventParam* e = FindExpression(p);
        if (!e) return false;
        change(e->tokens[0]);
        return true;
      };
    };
    for (int16_t size : {0, 4, 0x7FFF, -6})
      Add("token size " + std::to_string(size), token([size](ExprToken& t) { t.sizeField = size; }));
    Add("expression without its end", [](EventProgram& p) {
      EventParam* e = FindExpression(p);
      if (!e) return false;
      // Drops the last token, which is the end token in an expression that was properly closed.
      e->tokens.pop_back();
      return true;
    });
    Add("expression of the end token only", [](EventProgram& p) {
      EventParam* e = FindExpression(p);
      if (!e) return false;
      e->tokens = {EndToken()};
      return true;
    });
    Add("string constant without its terminator", [](EventProgram& p) {
      ExprToken* s = FindToken(p, [](const ExprToken& t) { return t.code == evt::kStringConstant; });
      if (!s) return false;
      // Four bytes of code and two of size come before the text. The constant "s" gives 6 + 2 = 8,
      // two bytes short of its terminator's end.
      s->sizeField = static_cast<int16_t>(6 + 2 * s->text->size());
      return true;
    });
    Add("object token without its index", [](EventProgram& p) {
      // The low 16 bits of a code are the object type. Values from 1 to 0x7FFF are positive types;
      // a negative type such as -1 shows up as 0xFFFF and is passed over, and so is type 0.
      ExprToken* o = FindToken(p, [](const ExprToken& t) { return (t.code & 0xFFFF) >= 1 && (t.code & 0xFFFF) < 0x8000; });
      if (!o) return false;
      // The first two bytes hold the handle and the next two the index, so cutting to two keeps
      // the handle.
      o->data.resize(2);
      return true;
    });
    // The code is put on the expression's first token, where an operand is expected. This is why
    // plain operators such as multiply and the separator are in the list beside unknown types and
    // numbers.
    for (int32_t code : {evt::Code(10, 0), evt::Code(200, 80), evt::Code(-8, 0), evt::Code(evt::kSystem, 1000),
                         evt::Code(2, 1000), evt::Code(40, 1000), evt::kMultiply, 0x140000, 0x13FFFF, evt::kSeparator})
      Add("token code " + std::to_string(code) + " as an operand",
          token([code](ExprToken& t) { t.code = code; }));
  }

  void Offsets() {
    // The function gets the encoded positions of the pointer parameter and of its group, and gives
    // the offset to store, which counts from the parameter.
    const auto pointer = [](const std::function<int64_t(int64_t paramAt, int64_t groupAt)>& offset) {
      return [offset](EventProgram& p) {
        EventParam* g = FindCode(p, evt::kGroupPointer);
        if (!g || !g->target) return false;
        std::vector<EventPlace> places;
        // The positions have to be taken while the target is still set and nothing has moved, in
        // the wide form that the other sizes here use.
        p.EncodeEvents(TextForm::Wide, &places);
        int64_t paramAt = 0, groupAt = 0;
        for (size_t e = 0; e < p.events.size(); ++e) {
          if (p.events[e].label == *g->target) groupAt = static_cast<int64_t>(places[e].at);
          // The parameter is recognised by its address. This holds because nothing is inserted
          // into the program after FindCode returned g.
          for (size_t a = 0; a < p.events[e].actions.size(); ++a)
            for (size_t k = 0; k < p.events[e].actions[a].params.size(); ++k)
              if (&p.events[e].actions[a].params[k] == g) paramAt = static_cast<int64_t>(places[e].actions[a].params[k]);
        }
        // The label is dropped so that the number written into head on the next line is what
        // stands for the offset.
        g->target.reset();
        SetU32(g->head, 0, static_cast<uint32_t>(offset(paramAt, groupAt)));
        return true;
      };
    };
    Add("group pointer beyond the program", pointer([](int64_t, int64_t) { return 0x7FFFFFF0; }));
    // For a parameter at 100 this is -116, which leads to 16 bytes before the start of the
    // program.
    Add("group pointer before the program", pointer([](int64_t at, int64_t) { return -at - 16; }));
    Add("group pointer to itself", pointer([](int64_t, int64_t) { return 0; }));
    // For a group at 40 and a parameter at 100 this is -57, which leads to 43, three bytes into
    // the group's event.
    Add("group pointer into its group's header", pointer([](int64_t at, int64_t group) { return group - at + 3; }));
    Add("group pointer without its offset", [](EventProgram& p) {
      EventParam* g = FindCode(p, evt::kGroupPointer);
      if (!g) return false;
      *g = RawParam(evt::kGroupPointer, {});
      return true;
    });
    Add("block list offset outside the program", [](EventProgram& p) {
      EventItem* run = FindItem(p, [](EventItem& i) { return IsSystem(i, false, evt::kRunBlock) && !i.params.empty(); });
      // SetU32 writes four bytes, so a shorter head is refused first.
      if (!run || run->params[0].head.size() < 4) return false;
      SetU32(run->params[0].head, 0, 0x7FFFFFF0);
      return true;
    });
  }

  void Blocks() {
    // Looks at the first condition alone, which is where the assembler puts the block end for
    // "endblock".
    const auto isClose = [](const EventGroup& e) {
      return !e.conditions.empty() && IsSystem(e.conditions[0], true, evt::kBlockEnd);
    };
    Add("block left open", [&](EventProgram& p) {
      for (size_t i = 0; i < p.events.size(); ++i)
        if (isClose(p.events[i])) {
          // Erasing shifts the later events down, so the function returns at once and does not go
          // on with i.
          p.events.erase(p.events.begin() + static_cast<std::ptrdiff_t>(i));
          return true;
        }
      return false;
    });
    Add("block closed twice", [&](EventProgram& p) {
      for (size_t i = 0; i < p.events.size(); ++i)
        if (isClose(p.events[i])) {
          // The copy lands before the event it was taken from. The two are equal, so their order
          // makes no difference.
          p.events.insert(p.events.begin() + static_cast<std::ptrdiff_t>(i), p.events[i]);
          return true;
        }
      return false;
    });
    Always("block closed before any opened", [](EventProgram& p) {
      p.events.insert(p.events.begin(), OneEvent({Condition(evt::kSystem, evt::kBlockEnd)}, {}));
    });
    Always("block opened by the last event", [](EventProgram& p) {
      p.events.push_back(OneEvent({Condition(evt::kSystem, 0)}, {Action(evt::kSystem, evt::kRunBlock, 0,
                                                                        {ObjectListParam({})})}));
    });
    Always("block flag without its action", [](EventProgram& p) {
      EventGroup e = OneEvent({Condition(evt::kSystem, 0)}, {Action(evt::kSystem, 0)});
      // The flag is set on an event whose single action is system action 0, not the block action.
      // A plain event is added after it, so that the flagged one is not the last.
      e.extraFlags = evt::kBlockOpen;
      p.events.push_back(e);
      p.events.push_back(OneEvent({Condition(evt::kSystem, 0)}, {}));
    });
    const auto blockParam = [](const std::function<void(EventItem&)>& change) {
      return [change](EventProgram& p) {
        EventItem* run = FindItem(p, [](EventItem& i) { return IsSystem(i, false, evt::kRunBlock); });
        if (!run) return false;
        change(*run);
        return true;
      };
    };
    Add("block action without its parameter", blockParam([](EventItem& i) { i.params.clear(); }));
    // The code stays that of an object list but the parameter holds no bytes, so there is no room
    // for the four of the offset.
    Add("block parameter too small for its offset",
        blockParam([](EventItem& i) { i.params = {RawParam(evt::kObjectList, {})}; }));
    Add("block parameter of two bytes", blockParam([](EventItem& i) { i.params = {ShortParam(evt::kShort, 0)}; }));
    Add("object list without its end", [](EventProgram& p) {
      EventParam* l = FindCode(p, evt::kObjectList);
      if (!l) return false;
      // Takes off the last word, the one that ends the list.
      l->head.resize(l->head.size() - 2);
      return true;
    });
    Add("object list of odd size", [](EventProgram& p) {
      EventParam* l = FindCode(p, evt::kObjectList);
      if (!l) return false;
      // Seven bytes are three words and one byte over, so whoever reads word by word meets half a
      // word.
      l->head = {0, 0, 0, 0, 1, 0, 0};
      return true;
    });
  }

  // Parameters too small for what preparation writes into them.
  void Writes() {
    // Cuts a parameter to its first keep bytes and makes it raw under the same code. The smaller
    // of the two lengths is used, so a parameter that is already shorter is not padded with zeros.
    const auto shrink = [](int16_t code, size_t keep) {
      return [code, keep](EventProgram& p) {
        EventParam* q = FindCode(p, code);
        if (!q) return false;
        Bytes data = q->head;
        data.resize(std::min(keep, data.size()));
        *q = RawParam(code, data);
        return true;
      };
    };
    Add("loop name without its data word", [](EventProgram& p) {
      EventItem* loop = FindItem(p, [](EventItem& i) { return IsSystem(i, false, evt::kStartLoop) && !i.params.empty(); });
      if (!loop) return false;
      // The loop's name goes too: the parameter keeps its code and nothing else.
      loop->params[0] = RawParam(loop->params[0].code, {});
      return true;
    });
    Add("object parameter without its index", shrink(evt::kObject, 0));
    Add("position without its resolved index", shrink(evt::kPosition, 8));
    Add("shoot position without its speed", shrink(evt::kShoot, 26));
    Add("create position without its placement", shrink(evt::kCreate21, 22));
    Add("counter state of one word", shrink(evt::kCounterState, 2));
  }

  void Nesting() {
    const ExprToken one = IntToken(1);
    const ExprToken open = OperatorToken(evt::kOpenParenthesis), close = OperatorToken(evt::kCloseParenthesis);
    const ExprToken minus = OperatorToken(evt::kSubtract);
    // These lists are built token by token and do not pass through CompileExpression, so the
    // nesting limit of the text form has no say here.
    for (size_t n : {300, 1000})
      Append(std::to_string(n) + " nested parentheses", {ExpressionEvent(Repeated(n, {open}, {one}, {close}))});
    Append("300 unary minuses", {ExpressionEvent(Repeated(300, {minus}, {one}, {}))});
    // A function token opens its own argument list, so no open parenthesis is added, while each
    // call still has its closing one.
    Append("300 nested function calls",
           {ExpressionEvent(Repeated(300, {OperandToken(evt::kSystem, 28)}, {one}, {close}))});
    // Repeats 1 + ( so that 300 additions wait for their right side at the same time; the 300
    // closing parentheses then settle them from the inside out.
    Append("300 pending operators",
           {ExpressionEvent(Repeated(300, {one, OperatorToken(evt::kAdd), open}, {one}, {close}))});
    Append("parenthesis never closed", {ExpressionEvent({open, one, EndToken()})});
    Append("parenthesis closed without opening", {ExpressionEvent({one, close, OperatorToken(evt::kAdd), one, EndToken()})});
    Append("separator outside a call", {ExpressionEvent({one, OperatorToken(evt::kSeparator), one, EndToken()})});
    Append("operator before the end", {ExpressionEvent({one, OperatorToken(evt::kAdd), EndToken()})});
    Append("function call without its arguments", {ExpressionEvent({OperandToken(evt::kSystem, 21), EndToken()})});
    std::vector<EventGroup> blocks, groups;
    for (int i = 0; i < 300; ++i) {
      blocks.push_back(OneEvent({Condition(evt::kSystem, 0)}, {Action(evt::kSystem, evt::kRunBlock, 0, {ObjectListParam({})})}));
      // The identifiers run from 1 to 300, so no two of these groups share one.
      EventGroup g = OneEvent({Condition(evt::kSystem, evt::kGroupStart, 0, {GroupParam(u"g", 0, static_cast<uint16_t>(i + 1))})}, {});
      groups.push_back(g);
    }
    // This must come before the closing events are added below: Append takes the 300 openings as
    // they are now, and the next variant has 600 events.
    Append("300 nested blocks left open", blocks);
    for (int i = 0; i < 300; ++i) blocks.push_back(OneEvent({Condition(evt::kSystem, evt::kBlockEnd)}, {}));
    Append("300 nested blocks", blocks);
    Append("300 nested groups without their ends", groups);
  }

  void References() {
    Add("unknown definition", [](EventProgram& p) {
      // Types from 2 up are those whose items carry a definition handle. System types are
      // negative, and 0 and 1 are left out.
      EventItem* i = FindItem(p, [](EventItem& it) { return it.type >= 2; });
      if (!i) return false;
      i->handle = 0x7FFF;
      return true;
    });
    Add("unknown qualifier", [](EventProgram& p) {
      EventItem* i = FindItem(p, [](EventItem& it) { return it.type >= 2; });
      if (!i) return false;
      i->handle = 0x8123;
      // Taken after the handle was changed, so that the table is worked out from the damaged
      // program and not from the one before.
      p.qualifiers = p.Qualifiers();
      return true;
    });
    Add("qualifiers missing from the table", [](EventProgram& p) {
      EventItem* i = FindItem(p, [](EventItem& it) { return it.type >= 2; });
      if (!i) return false;
      i->handle = 0x8001;
      // Makes a table that is present and empty, which differs from having no table set.
      p.qualifiers.emplace();
      return true;
    });
  }

  void Header() {
    Always("condition counts 0", [](EventProgram& p) {
      for (auto& c : p.conditionCounts) c = 0;
    });
    Always("condition counts 0xFFFF", [](EventProgram& p) {
      for (auto& c : p.conditionCounts) c = 0xFFFF;
    });
    Always("no object info", [](EventProgram& p) { p.objectInfoCount = 0; });
    Always("object infos 0xFFFF", [](EventProgram& p) { p.objectInfoCount = 0xFFFF; });
    Always("maximum objects 0", [](EventProgram& p) { p.maxObjects = 0; });
    Always("maximum objects 0xFFFF", [](EventProgram& p) { p.maxObjects = 0xFFFF; });
  }

 private:
  // A reference, not a copy: the caller's program has to outlive this object. DamagedEventPrograms
  // sees to that by keeping the catalogue local.
  const EventProgram& original_;
  EventProgram sampled_;
  std::vector<EventVariant> variants_;
};

// A small generator for the random damage (the same numbers on every host).
class Random {
 public:
  // A state of 0 would stay 0 through the shifts below. The added 1 lets seed 0 start from state
  // 1.
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // The three shifts and their order fix the sequence. Changing one gives other damage for the
  // same seed, so a stored seed would no longer lead to the same program.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to n - 1. For n = 0 it gives 0 without drawing a number and without dividing by zero.
  uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
  // A value that tends to matter: small, at a boundary, or any.
  uint16_t Value() {
    static const uint16_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 255, 256,
                                      0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    // One draw in four is an arbitrary 16-bit value; the others pick from the 20 listed values.
    return Below(4) == 0 ? static_cast<uint16_t>(Next()) : values[Below(sizeof values / sizeof values[0])];
  }

 private:
  uint32_t state_;
};

}  // namespace

std::vector<EventVariant> DamagedEventPrograms(const EventProgram& program) {
  Catalogue c(program);
  c.Events();
  c.Items();
  c.Params();
  c.Tokens();
  c.Offsets();
  c.Blocks();
  c.Writes();
  c.Nesting();
  c.References();
  c.Header();
  return c.Take();
}

// The result depends on the program, the seed and the order in which numbers are drawn. Adding,
// removing or moving a draw changes what each existing seed produces.
EventProgram RandomlyDamaged(const EventProgram& program, uint32_t seed) {
  EventProgram p = program;
  Random r(seed);
  // One to three rounds. A round can find nothing to change, and two rounds can hit the same
  // field, so the result may differ in fewer places.
  const uint32_t changes = 1 + r.Below(3);
  for (uint32_t n = 0; n < changes; ++n) {
    if (p.events.empty()) {
      // Without events there is nothing to pick from, so the round adds one random byte after the
      // program.
      p.trailing.push_back(static_cast<uint8_t>(r.Next()));
      continue;
    }
    EventGroup& e = p.events[r.Below(static_cast<uint32_t>(p.events.size()))];
    // Pointers let conditions and actions be drawn from as one list. They are used in this round
    // alone, and no case below adds or removes items.
    std::vector<EventItem*> items;
    for (EventItem& c : e.conditions) items.push_back(&c);
    for (EventItem& a : e.actions) items.push_back(&a);
    // Null for an event without items; parameter and token then become null as well, and the cases
    // that need them do nothing.
    EventItem* item = items.empty() ? nullptr : items[r.Below(static_cast<uint32_t>(items.size()))];
    EventParam* param = item && !item->params.empty()
                            ? &item->params[r.Below(static_cast<uint32_t>(item->params.size()))]
                            : nullptr;
    ExprToken* token = param && !param->tokens.empty()
                           ? &param->tokens[r.Below(static_cast<uint32_t>(param->tokens.size()))]
                           : nullptr;
    // Drawn before the case is chosen, even though some cases do not use it.
    const uint16_t v = r.Value();
    switch (r.Below(12)) {
      case 0: e.sizeField = static_cast<int16_t>(v); break;
      // The cast keeps the low byte: 256 becomes 0 and 0xFFFF becomes 255.
      case 1: (r.Below(2) ? e.conditionCountField : e.actionCountField) = static_cast<uint8_t>(v); break;
      case 2: e.flags = v; break;
      case 3: if (item) item->sizeField = v; break;
      case 4: if (item) item->numberField = static_cast<int16_t>(v); break;
      case 5: if (item) item->type = static_cast<int16_t>(v); break;
      case 6: if (item) item->paramCountField = static_cast<uint8_t>(v); break;
      case 7: if (param) param->sizeField = static_cast<int16_t>(v); break;
      case 8: if (param) param->code = static_cast<int16_t>(v); break;
      case 9: if (token) token->sizeField = static_cast<int16_t>(v); break;
      // A token code has 32 bits, so it takes a new draw and not the 16-bit v.
      case 10: if (token) token->code = static_cast<int32_t>(r.Next()); break;
      // Removes the last token, normally the end token.
      case 11: if (param && !param->tokens.empty()) param->tokens.pop_back(); break;
    }
  }
  return p;
}

}  // namespace velm::appwriter
