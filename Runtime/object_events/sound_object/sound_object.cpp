#include "object_events/sound_object/sound_object.h"

#include <windows.h>

#include <cwchar>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "velm/sound.h"
#include "velm/stream.h"

namespace velm {

SoundGlueCalls SoundGlue{};

namespace {

constexpr int kSoundType = -2;
// Play flags.
constexpr uint32_t kPlayFlag2 = 2, kPlayLoops = 16, kPlayOption31 = 0x200, kPlayByName = 0x80;
constexpr uint32_t kSampleByName = 0x10000 | kPlayByName, kMusicByName = 0x20000 | kPlayByName;
// Sounds loaded while the frame runs: the frame's end deletes them.
constexpr uint32_t kLoadedSampleFlags = 0x2000 | SND_SAMPLE;
constexpr int32_t kTokenSeparator = 0x260000;

MediaContext* Bank() { return Host.Context; }
bool SamplesOn() { return (Host.SoundSwitches & kSamplesOn) != 0; }
bool MusicOn() { return (Host.SoundSwitches & kMusicOn) != 0; }
bool ChannelInRange(int32_t channel) { return channel >= 1 && channel <= kSoundChannels; }
uint32_t SampleOption() { return (ExtendedOption(CurrentApp(), 0) & 0x80000000u) ? kPlayOption31 : 0; }

// A sample or music parameter: {u16 handle, u16 flags, name}.
struct SoundParam {
  uint32_t handle = 0;
  uint32_t flags = 0;
};
SoundParam SoundOf(EventParam* param) {
  SoundParam s;
  if (!param || ParamSize(param) < static_cast<int16_t>(events::kParamHeader + 4)) return s;
  s.handle = ReadU16At(ParamData(param));
  s.flags = (ReadU16At(ParamData(param) + 2) & 1) ? kPlayFlag2 : 0;
  return s;
}
int32_t IntOf(EventParam* param) { return param ? EvaluateParameterInt(param) : 0; }
// A file name: stored (code 40), read as bytes wherever the program left it
// and up to the end of its parameter, or a string expression; a number gives
// the empty name.
std::wstring NameOf(EventParam* param) {
  if (!param) return std::wstring();
  if (ParamCode(param) == kParamFileName) return std::wstring(ParamStoredText(param));
  const RunValue* value = EvaluateParameterExpression(param);
  return value->Type == kValueString && value->String ? std::wstring(value->String) : std::wstring();
}
int32_t Answer(EventItem* item, bool holds) { return holds != ItemNegated(item); }

// ---- Conditions.

int32_t CndSampleNotPlaying(EventItem* item, ObjectRecord*) {
  const SoundParam s = SoundOf(FirstParam(item));
  return Answer(item, !SamplesOn() || !s.handle || !IsSoundPlaying(Bank(), s.handle));
}
int32_t CndMusicNotPlaying(EventItem* item, ObjectRecord*) {
  const SoundParam s = SoundOf(FirstParam(item));
  return Answer(item, !MusicOn() || !s.handle || !IsSoundPlaying(Bank(), s.handle));
}
int32_t CndNoSamplePlaying(EventItem* item, ObjectRecord*) {
  return Answer(item, !SamplesOn() || !(IsSoundPlaying(Bank(), 0) & 1));
}
int32_t CndNoMusicPlaying(EventItem* item, ObjectRecord*) {
  return Answer(item, !MusicOn() || !(IsSoundPlaying(Bank(), 0) & 2));
}

// True once, on the first test after a sample seen playing has stopped; the
// second parameter's word remembers that it was seen.
int32_t CndSampleFinished(EventItem* item, ObjectRecord*) {
  const SoundParam s = SoundOf(FirstParam(item));
  EventParam* stateParam = ItemParam(item, 1);
  if (!stateParam || ParamSize(stateParam) < static_cast<int16_t>(events::kParamHeader + 2))
    return Answer(item, false);
  uint8_t* state = ParamData(stateParam);
  const bool on = SamplesOn();
  const bool playing = on && s.handle && IsSoundPlaying(Bank(), s.handle);
  bool finished = false;
  if (ReadU16At(state) == 0) {
    if (!on || playing) WriteU16At(state, 1);
  } else if (on && !playing) {
    WriteU16At(state, 0);
    finished = true;
  }
  return Answer(item, finished);
}

int32_t CndSamplePaused(EventItem* item, ObjectRecord*) {
  const SoundParam s = SoundOf(FirstParam(item));
  return Answer(item, (IsSoundPaused(Bank(), s.handle) & 1) != 0);
}
int32_t CndMusicPaused(EventItem* item, ObjectRecord*) {
  return Answer(item, MusicOn() && (IsSoundPaused(Bank(), 0) & 2));
}
int32_t CndChannelNotPlaying(EventItem* item, ObjectRecord*) {
  const int32_t channel = IntOf(FirstParam(item));
  return Answer(item, !ChannelInRange(channel) || !SamplesOn() || IsChannelActive(Bank(), channel) <= 0);
}
int32_t CndChannelPaused(EventItem* item, ObjectRecord*) {
  const int32_t channel = IntOf(FirstParam(item));
  return Answer(item, ChannelInRange(channel) && (IsChannelPaused(Bank(), channel) & 1));
}

// ---- Actions.

void Sample(uintptr_t sound, uint32_t flags, int32_t loops, int32_t channel) {
  if (SoundGlue.PlaySample) SoundGlue.PlaySample(sound, flags, loops, channel);
}
void Music(uintptr_t sound, uint32_t flags, int32_t loops) {
  if (SoundGlue.PlayMusic) SoundGlue.PlayMusic(sound, flags, loops);
}

void ActPlaySample(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  Sample(s.handle, s.flags | SampleOption(), 0, 0);
}
void ActStopAllSamples(EventItem*) { StopSound(Bank(), SND_SAMPLE, 0); }
void ActPlayMusic(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  Music(s.handle, s.flags, 0);
}
void ActStopMusic(EventItem*) { StopSound(Bank(), SND_MUSIC, 0); }
void ActPlaySampleLoop(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  Sample(s.handle, s.flags | kPlayLoops | SampleOption(), IntOf(ItemParam(item, 1)), 0);
}
void ActPlayMusicLoop(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  Music(s.handle, s.flags | kPlayLoops, IntOf(ItemParam(item, 1)));
}
void ActStopSample(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  if (s.handle && !SamplesOn()) return;
  StopSound(Bank(), SND_SAMPLE, s.handle);
}
void ActPauseSample(EventItem* item) {
  if (SamplesOn()) PauseSound(Bank(), SND_SAMPLE, SoundOf(FirstParam(item)).handle);
}
void ActResumeSample(EventItem* item) {
  if (SamplesOn()) ResumeSound(Bank(), SND_SAMPLE, SoundOf(FirstParam(item)).handle);
}
void ActPauseMusic(EventItem*) {
  if (MusicOn()) PauseSound(Bank(), SND_MUSIC, 0);
}
void ActResumeMusic(EventItem*) {
  if (MusicOn()) ResumeSound(Bank(), SND_MUSIC, 0);
}

// The channel of a parameter, the action done only for 1 to 48.
template <typename F>
void OnChannel(EventParam* param, F f) {
  const int32_t channel = IntOf(param);
  if (ChannelInRange(channel)) f(channel);
}

void ActPlaySampleOnChannel(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  OnChannel(ItemParam(item, 1), [&](int32_t c) { Sample(s.handle, s.flags | SampleOption(), 0, c); });
}
void ActPlaySampleOnChannelLoop(EventItem* item) {
  const SoundParam s = SoundOf(FirstParam(item));
  OnChannel(ItemParam(item, 1), [&](int32_t c) {
    Sample(s.handle, s.flags | kPlayLoops | SampleOption(), IntOf(ItemParam(item, 2)), c);
  });
}
void ActPauseChannel(EventItem* item) {
  if (SamplesOn()) OnChannel(FirstParam(item), [](int32_t c) { PauseChannel(Bank(), c); });
}
void ActResumeChannel(EventItem* item) {
  if (SamplesOn()) OnChannel(FirstParam(item), [](int32_t c) { ResumeChannel(Bank(), c); });
}
void ActStopChannel(EventItem* item) {
  if (SamplesOn()) OnChannel(FirstParam(item), [](int32_t c) { StopChannel(Bank(), c); });
}
void ActSetChannelPosition(EventItem* item) {
  OnChannel(FirstParam(item), [&](int32_t c) { SetChannelPosition(Bank(), c, IntOf(ItemParam(item, 1))); });
}
void ActSetChannelVolume(EventItem* item) {
  OnChannel(FirstParam(item), [&](int32_t c) { SetChannelVolume(Bank(), c, IntOf(ItemParam(item, 1))); });
}
void ActSetChannelPan(EventItem* item) {
  if (SamplesOn())
    OnChannel(FirstParam(item), [&](int32_t c) { SetChannelPan(Bank(), c, IntOf(ItemParam(item, 1))); });
}
void ActSetSamplePosition(EventItem* item) {
  SetSoundPosition(Bank(), SND_SAMPLE, SoundOf(FirstParam(item)).handle, IntOf(ItemParam(item, 1)));
}
void ActSetMainVolume(EventItem* item) { SetMainVolume(Bank(), SND_SAMPLE, IntOf(FirstParam(item))); }
void ActSetSampleVolume(EventItem* item) {
  SetSoundVolume(Bank(), SND_SAMPLE, SoundOf(FirstParam(item)).handle, IntOf(ItemParam(item, 1)));
}
void ActSetMainPan(EventItem* item) { SetMainPan(Bank(), SND_SAMPLE, IntOf(FirstParam(item))); }
void ActSetSamplePan(EventItem* item) {
  if (SamplesOn()) SetSoundPan(Bank(), SND_SAMPLE, SoundOf(FirstParam(item)).handle, IntOf(ItemParam(item, 1)));
}
void ActPauseAllSamples(EventItem*) {
  if (SamplesOn()) PauseSound(Bank(), SND_SAMPLE, 0);
}
void ActResumeAllSamples(EventItem*) {
  if (SamplesOn()) ResumeSound(Bank(), SND_SAMPLE, 0);
}
void ActPlayMusicFile(EventItem* item) {
  const std::wstring name = NameOf(FirstParam(item));
  Music(reinterpret_cast<uintptr_t>(name.c_str()), kMusicByName, 0);
}
void ActPlayMusicFileLoop(EventItem* item) {
  const std::wstring name = NameOf(FirstParam(item));
  Music(reinterpret_cast<uintptr_t>(name.c_str()), kMusicByName | kPlayLoops, IntOf(ItemParam(item, 1)));
}
void ActPlaySampleFileOnChannel(EventItem* item) {
  const std::wstring name = NameOf(FirstParam(item));
  OnChannel(ItemParam(item, 1), [&](int32_t c) {
    Sample(reinterpret_cast<uintptr_t>(name.c_str()), kSampleByName | SampleOption(), 0, c);
  });
}
void ActPlaySampleFileOnChannelLoop(EventItem* item) {
  const std::wstring name = NameOf(FirstParam(item));
  OnChannel(ItemParam(item, 1), [&](int32_t c) {
    Sample(reinterpret_cast<uintptr_t>(name.c_str()), kSampleByName | kPlayLoops, IntOf(ItemParam(item, 2)), c);
  });
}
void ActLockChannel(EventItem* item) {
  OnChannel(FirstParam(item), [](int32_t c) { LockChannel(Bank(), c, 1); });
}
void ActUnlockChannel(EventItem* item) {
  OnChannel(FirstParam(item), [](int32_t c) { LockChannel(Bank(), c, 0); });
}
void ActSetChannelFrequency(EventItem* item) {
  OnChannel(FirstParam(item), [&](int32_t c) { SetChannelFrequency(Bank(), c, IntOf(ItemParam(item, 1))); });
}
void ActSetSampleFrequency(EventItem* item) {
  SetSoundFrequency(Bank(), SND_SAMPLE, SoundOf(FirstParam(item)).handle, IntOf(ItemParam(item, 1)));
}
void ActLoadSampleFile(EventItem* item) { LoadSampleFile(NameOf(FirstParam(item)).c_str()); }
void ActDiscardSampleFile(EventItem* item) {
  const std::wstring name = NameOf(FirstParam(item));
  if (const uint32_t handle = FindSoundW(Bank(), SND_SAMPLE, name.c_str())) DeleteSound(Bank(), handle);
}

// ---- Expressions and their arguments.

// The string constants of sample names rewritten into the handle they name,
// with the name, so that a handle that names another sample since is looked
// up again. They belong to one prepared program, kept per run frame (each
// application, a sub-application's too, runs its own) and go with its arrays.
struct RewrittenName {
  const uint8_t* token;
  uint32_t handle;
  std::wstring name;      // as the program names it
  std::wstring spelling;  // as the bank names the sample found
  // The bank and its stamp when the handle was last found to name the sample:
  // while the bank holds that stamp no item came or went, and the handle
  // needs no check.
  MediaContext* checkedBank = nullptr;
  uint64_t checkedStamp = 0;
};
struct RewrittenNames {
  const RunFrame* run = nullptr;
  const void* program = nullptr;
  std::vector<RewrittenName> entries;
};
// One per run frame that rewrote a name; the running one first.
std::vector<RewrittenNames> g_rewritten;

[[gnu::noinline]] void StartProgram(RunFrame* run, RewrittenNames* names) {
  names->entries.clear();
  names->program = run->Events.Prepared.Program;
}
// The run frame's names, moved to the front (null when there are none);
// a program prepared since drops the entries of the last.
[[gnu::noinline]] RewrittenNames* FindNames(RunFrame* run) {
  for (size_t i = 1; i < g_rewritten.size(); ++i) {
    if (g_rewritten[i].run != run) continue;
    std::swap(g_rewritten[0], g_rewritten[i]);
    return &g_rewritten[0];
  }
  return nullptr;
}
inline RewrittenNames* NamesOf(RunFrame* run) {
  RewrittenNames* names = nullptr;
  if (__builtin_expect(!g_rewritten.empty() && g_rewritten[0].run == run, 1))
    names = &g_rewritten[0];
  else
    names = FindNames(run);
  if (names && __builtin_expect(names->program != run->Events.Prepared.Program, 0)) StartProgram(run, names);
  return names;
}
// The same, made when missing (may throw std::bad_alloc).
RewrittenNames* NewNamesOf(RunFrame* run) {
  if (RewrittenNames* names = NamesOf(run)) return names;
  g_rewritten.insert(g_rewritten.begin(), RewrittenNames{run, run->Events.Prepared.Program, {}});
  return &g_rewritten[0];
}
// The entry of a rewritten token of the running program, or null.
inline RewrittenName* RewrittenAt(RunFrame* run, const uint8_t* token) {
  RewrittenNames* names = NamesOf(run);
  if (!names) return nullptr;
  for (RewrittenName& entry : names->entries)
    if (entry.token == token) return &entry;
  return nullptr;
}

// The bank's own spelling of the name a handle names, empty without one.
std::wstring BankName(uint32_t handle) {
  wchar_t buffer[MAX_PATH];
  return handle && GetSoundNameW(Bank(), handle, buffer, MAX_PATH) ? std::wstring(buffer) : std::wstring();
}

// The handle still names the sample it was found for: its name is spelt as
// the bank spelt it then.
bool NamesSample(uint32_t handle, const std::wstring& spelling) {
  wchar_t buffer[MAX_PATH];
  return handle && GetSoundNameW(Bank(), handle, buffer, MAX_PATH) && spelling == buffer;
}

bool EndsArgument(const uint8_t* token) {
  const int32_t code = TokenCode(token);
  return code == 0 || code == kTokenCloseParenthesis || code == kTokenSeparator;
}

// The handle of a rewritten name once its bank changed: kept while it still
// names the sample found, else the name is looked up again; the bank's stamp
// is kept either way.
[[gnu::noinline]] uint32_t RecheckName(RewrittenName* entry, uint8_t* token, uint32_t handle, MediaContext* bank,
                                       uint64_t stamp) {
  if (!NamesSample(handle, entry->spelling)) {
    handle = FindSoundW(bank, SND_SAMPLE, entry->name.c_str());
    WriteU32At(token + events::kTokenHeader, handle);
    entry->handle = handle;
    entry->spelling = BankName(handle);
  }
  entry->checkedBank = bank;
  entry->checkedStamp = stamp;
  return handle;
}

// A sample argument other than an integer constant: a constant name, looked
// up and rewritten into the handle found when its token has room, or an
// expression giving a handle or a name.
[[gnu::noinline]] uint32_t OtherSampleArgument(RunFrame* run, uint8_t* token, uint8_t* next) {
  const int16_t size = TokenSize(token);
  if (size > static_cast<int16_t>(events::kTokenHeader) && TokenCode(token) == kTokenStringConstant &&
      EndsArgument(next)) {
    const wchar_t* text = StringConstantText(token);
    const size_t room = (static_cast<size_t>(size) - events::kTokenHeader) / sizeof(wchar_t);
    size_t n = 0;
    while (n < room && text[n]) ++n;
    const std::wstring name(text, n);
    const uint32_t handle = FindSoundW(Bank(), SND_SAMPLE, name.c_str());
    // A token too short for a handle keeps its name.
    if (handle && size >= static_cast<int16_t>(events::kTokenHeader + 4)) {
      try {
        NewNamesOf(run)->entries.push_back(
            RewrittenName{token, handle, name, BankName(handle), Bank(), GetBankStamp(Bank(), BANK_SOUNDS)});
        WriteU32At(token, static_cast<uint32_t>(kTokenIntConstant));
        WriteU32At(token + events::kTokenHeader, handle);
      } catch (const std::bad_alloc&) {
      }
    }
    run->TokenPointer = next;
    return handle;
  }
  const int32_t level = run->ValueStackIndex;
  const RunValue value = *EvaluateExpression();
  run->ValueStackIndex = level;
  if (value.Type == kValueString) return value.String ? FindSoundW(Bank(), SND_SAMPLE, value.String) : 0;
  return static_cast<uint32_t>(ValueAsInt(value));
}

// The sample of the argument that starts after the current token: a handle,
// or a name looked up in the bank (a constant name once, and again only after
// the bank changed). The token pointer is left on the token that ends the
// argument.
uint32_t SampleArgument(RunFrame* run) {
  AdvanceToken(run);
  auto* token = static_cast<uint8_t*>(run->TokenPointer);
  const int16_t size = TokenSize(token);
  uint8_t* next = token + (size > 0 ? size : 0);
  if (size < static_cast<int16_t>(events::kTokenHeader + 4) || TokenCode(token) != kTokenIntConstant ||
      !EndsArgument(next))
    return OtherSampleArgument(run, token, next);
  uint32_t handle = ReadU32At(token + events::kTokenHeader);
  if (RewrittenName* entry = RewrittenAt(run, token)) {
    MediaContext* bank = Bank();
    const uint64_t stamp = GetBankStamp(bank, BANK_SOUNDS);
    if (entry->checkedBank != bank || entry->checkedStamp != stamp)
      handle = RecheckName(entry, token, handle, bank, stamp);
  }
  run->TokenPointer = next;
  return handle;
}

int32_t ChannelArgument(RunFrame* run) {
  AdvanceToken(run);
  const int32_t level = run->ValueStackIndex;
  const int32_t channel = ValueAsInt(*EvaluateExpression());
  run->ValueStackIndex = level;
  return channel;
}

template <typename F>
void Expression(F f) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  const int32_t level = run->ValueStackIndex;
  const int32_t value = f(run);
  run->ValueStackIndex = level;
  SetInt(CurrentLevelValue(run), value);
}
void SampleExpression(int (*get)(MediaContext*, int, uintptr_t)) {
  Expression([get](RunFrame* run) { return get(Bank(), SND_SAMPLE, SampleArgument(run)); });
}
void ChannelExpression(int (*get)(MediaContext*, int)) {
  Expression([get](RunFrame* run) {
    const int32_t channel = ChannelArgument(run);
    return ChannelInRange(channel) ? get(Bank(), channel) : 0;
  });
}

void ExpSampleVolume() { SampleExpression(GetSoundVolume); }
void ExpChannelVolume() { ChannelExpression(GetChannelVolume); }
void ExpSamplePan() { SampleExpression(GetSoundPan); }
void ExpChannelPan() { ChannelExpression(GetChannelPan); }
void ExpSamplePosition() { SampleExpression(GetSoundPosition); }
void ExpChannelPosition() { ChannelExpression(GetChannelPosition); }
void ExpSampleDuration() { SampleExpression(GetSoundDuration); }
void ExpChannelDuration() { ChannelExpression(GetChannelDuration); }
void ExpSampleFrequency() { SampleExpression(GetSoundFrequency); }
void ExpChannelFrequency() { ChannelExpression(GetChannelFrequency); }
void ExpMainVolume() {
  Expression([](RunFrame*) { return GetMainVolume(Bank(), SND_SAMPLE); });
}
void ExpMainPan() {
  Expression([](RunFrame*) { return GetMainPan(Bank(), SND_SAMPLE); });
}

}  // namespace

void ForgetSampleNames() {
  const RunFrame* run = CurrentRunFrame();
  for (auto it = g_rewritten.begin(); it != g_rewritten.end(); ++it) {
    if (it->run != run) continue;
    g_rewritten.erase(it);
    break;
  }
  if (g_rewritten.empty()) g_rewritten.shrink_to_fit();
}

void LoadSampleFile(const wchar_t* name) {
  MediaContext* bank = Bank();
  if (!bank || !name || FindSoundW(bank, SND_SAMPLE, name)) return;
  HANDLE file = OpenFileHandleW(name, 0);
  if (file == INVALID_HANDLE_VALUE || !file) return;
  LARGE_INTEGER size{};
  void* block = nullptr;
  // The bank takes sizes of 31 bits; a larger file, or no memory, adds nothing.
  if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart <= INT32_MAX &&
      TryMalloc(size.QuadPart ? static_cast<size_t>(size.QuadPart) : 1, &block)) {
    const int bytes = static_cast<int>(size.QuadPart);
    if (ReadFileHandleExact(file, block, bytes) == 0) AddSoundW(bank, kLoadedSampleFlags, name, block, bytes);
    FreeBlock(block);
  }
  CloseFileHandle(file);
}

void RegisterSoundObjectRoutines() {
  SystemEventRoutines& sound = SystemRoutinesOf(kSoundType);
  const ConditionRoutine conditions[] = {CndSampleNotPlaying, CndMusicNotPlaying, CndNoSamplePlaying,
                                         CndNoMusicPlaying,   CndSampleFinished,  CndSamplePaused,
                                         CndMusicPaused,      CndChannelNotPlaying, CndChannelPaused};
  for (size_t n = 0; n < sizeof conditions / sizeof *conditions; ++n)
    SetBothConditions(sound, static_cast<int>(n), conditions[n]);
  const ActionRoutine actions[] = {
      ActPlaySample,         ActStopAllSamples,      ActPlayMusic,           ActStopMusic,
      ActPlaySampleLoop,     ActPlayMusicLoop,       ActStopSample,          ActPauseSample,
      ActResumeSample,       ActPauseMusic,          ActResumeMusic,         ActPlaySampleOnChannel,
      ActPlaySampleOnChannelLoop, ActPauseChannel,   ActResumeChannel,       ActStopChannel,
      ActSetChannelPosition, ActSetChannelVolume,    ActSetChannelPan,       ActSetSamplePosition,
      ActSetMainVolume,      ActSetSampleVolume,     ActSetMainPan,          ActSetSamplePan,
      ActPauseAllSamples,    ActResumeAllSamples,    ActPlayMusicFile,       ActPlayMusicFileLoop,
      ActPlaySampleFileOnChannel, ActPlaySampleFileOnChannelLoop, ActLockChannel, ActUnlockChannel,
      ActSetChannelFrequency, ActSetSampleFrequency, ActLoadSampleFile,      ActDiscardSampleFile};
  for (size_t n = 0; n < sizeof actions / sizeof *actions; ++n) sound.Actions[n] = actions[n];
  const ExpressionRoutine expressions[] = {ExpMainVolume,      ExpSampleVolume,    ExpChannelVolume,
                                           ExpMainPan,         ExpSamplePan,       ExpChannelPan,
                                           ExpSamplePosition,  ExpChannelPosition, ExpSampleDuration,
                                           ExpChannelDuration, ExpSampleFrequency, ExpChannelFrequency};
  for (size_t n = 0; n < sizeof expressions / sizeof *expressions; ++n) sound.Expressions[n] = expressions[n];
}

}  // namespace velm
