// The sound bank of a media context through its exports: items added with
// their header, name, data and checksum, shared, found, replaced, released and
// read back; damaged items are refused without reading outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "media/media_context.h"
#include "sound/sound_fixture.h"
#include "velm/media.h"
#include "velm/sound.h"
#include "velm/surface_library.h"

namespace {

// A media context of its own with the surface library it stands on.
MediaContext* OpenContext() {
  InitSurfaceLibrary();
  return CreateMediaContext(nullptr, nullptr);
}
void CloseContext(MediaContext* context) {
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
}

class SoundBank : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(context_ = OpenContext(), nullptr); }
  void TearDown() override { CloseContext(context_); }
  SoundItem* Item(uint32_t handle) {
    return reinterpret_cast<SoundItem*>(GetBankItem(context_, BANK_SOUNDS, handle));
  }
  std::wstring Name(uint32_t handle) {
    SoundItem* item = Item(handle);
    return item ? std::wstring(reinterpret_cast<const wchar_t*>(item + 1)) : L"?";
  }
  std::vector<uint8_t> Data(uint32_t handle) {
    std::vector<uint8_t> data(size_t(GetSoundData(context_, handle, nullptr)));
    GetSoundData(context_, handle, data.data());
    return data;
  }
  MediaContext* context_ = nullptr;
};

// Header size, name capacity, type word, data and checksum of new items. The
// checksums are of the type word, 0, the ANSI name's padded size, that padded
// name and the data.
TEST_F(SoundBank, AddedItems) {
  const uint8_t three[] = {1, 2, 3};
  const struct {
    uint32_t flags;
    const wchar_t* name;
    const uint8_t* data;
    int size;
    uint32_t headerSize, capacity, typeWord, checksum;
  } cases[] = {
      {SND_SAMPLE, L"Boom", three, 3, 44, 8, 1, 0x179f},
      {0x102 | SOUND_ADD_SHARE, L"", nullptr, 0, 36, 4, 0x102, 0x8402},
      {SND_SAMPLE, L"abc", nullptr, 2, 36, 4, 1, 0x3ab4},
      {SND_SAMPLE | SOUND_ADD_NO_CHECKSUM, L"Boom", three, 3, 44, 8, 1, 0},
      {SND_MUSIC, L"seven 7", three, 3, 44, 8, 2, ~0u},
      {SND_MUSIC, L"eight 8!", three, 1, 52, 12, 2, ~0u},
  };
  uint32_t expected = 0;
  for (const auto& c : cases) {
    const uint32_t handle = AddSoundW(context_, c.flags, c.name, c.data, c.size);
    EXPECT_EQ(handle, ++expected) << "name " << std::string(c.name, c.name + wcslen(c.name));
    SoundItem* item = Item(handle);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->head.headerSize, c.headerSize);
    EXPECT_EQ(item->head.refCount, 1u);
    EXPECT_EQ(item->nameCapacity, c.capacity);
    EXPECT_EQ(item->typeWord, c.typeWord);
    EXPECT_EQ(item->textForm, SOUND_TEXT_WIDE);
    if (c.checksum != ~0u) {
      EXPECT_EQ(item->head.checksum, c.checksum);
    }
    EXPECT_EQ(Name(handle), c.name);
    std::vector<uint8_t> data(size_t(c.size), 0);
    if (c.data) data.assign(c.data, c.data + c.size);
    EXPECT_EQ(Data(handle), data);
  }
  // The ANSI form names the same item.
  const uint32_t ansi = AddSoundA(context_, SND_SAMPLE, "Boom", three, 3);
  EXPECT_EQ(Item(ansi)->head.checksum, 0x179fu);
  EXPECT_EQ(Name(ansi), L"Boom");
}

// A sample's data names no file: the same name and data added through the
// wide and the ANSI entry, in either order, make one item shared. A music's
// data is its file's name, which the same bytes spell differently in the two
// forms: a music is shared only with one added through the same entry.
TEST_F(SoundBank, SharingAcrossTheTwoEntries) {
  const char file[] = "C:\\Temp\\Mid0.mid";
  const struct {
    const char* what;
    uint32_t type;
    bool ansiFirst;
    bool acrossForms;
  } cases[] = {{"samples, wide first", SND_SAMPLE, false, true},
               {"samples, ANSI first", SND_SAMPLE, true, true},
               {"musics, wide first", SND_MUSIC, false, false},
               {"musics, ANSI first", SND_MUSIC, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto add = [&](bool ansi, uint32_t flags) {
      return ansi ? AddSoundA(context_, flags, "Same", file, int(sizeof file))
                  : AddSoundW(context_, flags, L"Same", file, int(sizeof file));
    };
    const uint32_t first = add(c.ansiFirst, c.type);
    ASSERT_NE(first, 0u);
    const uint32_t sameForm = add(c.ansiFirst, c.type | SOUND_ADD_SHARE);
    EXPECT_EQ(sameForm, first);
    const uint32_t otherForm = add(!c.ansiFirst, c.type | SOUND_ADD_SHARE);
    if (c.acrossForms) {
      EXPECT_EQ(otherForm, first);
      EXPECT_EQ(Item(first)->head.refCount, 3u);
    } else {
      EXPECT_NE(otherForm, first);
      EXPECT_EQ(Item(first)->head.refCount, 2u);
      EXPECT_EQ(add(!c.ansiFirst, c.type | SOUND_ADD_SHARE), otherForm) << "shared within its own form";
    }
    while (DeleteSound(context_, first) > 0) {
    }
    while (otherForm != first && DeleteSound(context_, otherForm) > 0) {
    }
  }
}

TEST_F(SoundBank, BadArgumentsAddNothing) {
  EXPECT_EQ(AddSoundW(nullptr, SND_SAMPLE, L"x", nullptr, 4), 0u);
  EXPECT_EQ(AddSoundW(context_, SND_SAMPLE, L"x", nullptr, -1), 0u);
  EXPECT_EQ(AddSoundW(context_, SND_SAMPLE, L"x", nullptr, 0x7FFFFFF0), 0u);
  EXPECT_EQ(ReplaceSoundW(context_, SND_SAMPLE, 0, L"x", nullptr, 4), 0u);
  EXPECT_EQ(GetBankCount(context_, BANK_SOUNDS), 0u);
  // Out of memory at any step: no handle, or a whole item.
  for (int skip = 0; skip < 4; ++skip) {
    velm::InjectAllocFailures(skip, 2);
    const uint32_t handle = AddSoundW(context_, SND_SAMPLE, L"x", nullptr, 4);
    velm::ClearAllocFailures();
    if (skip == 0) {
      EXPECT_EQ(handle, 0u);
    }
    if (handle) {
      EXPECT_EQ(Name(handle), L"x") << skip;
      EXPECT_NE(Item(handle)->head.checksum, 0u) << skip;
    }
  }
}

// Identical items share one handle with the share flag; each reference is
// dropped by one delete.
TEST_F(SoundBank, SharingAndReferences) {
  const uint8_t data[] = {9, 8, 7, 6};
  const uint32_t first = AddSoundW(context_, SND_SAMPLE, L"Same", data, 4);
  EXPECT_EQ(AddSoundW(context_, SND_SAMPLE | SOUND_ADD_SHARE, L"Same", data, 4), first);
  EXPECT_EQ(Item(first)->head.refCount, 2u);
  const uint32_t other = AddSoundW(context_, SND_SAMPLE | SOUND_ADD_SHARE, L"Same", data, 3);
  EXPECT_NE(other, first);
  EXPECT_NE(AddSoundW(context_, SND_SAMPLE, L"Same", data, 4), first);  // without the flag
  EXPECT_EQ(AddSoundRef(context_, first), 3);
  EXPECT_EQ(DeleteSound(context_, first), 2);
  EXPECT_EQ(DeleteSound(context_, first), 1);
  EXPECT_EQ(DeleteSound(context_, first), 0);
  EXPECT_EQ(Item(first), nullptr);
  EXPECT_EQ(AddSoundRef(context_, first), 0);
  EXPECT_EQ(DeleteSound(context_, 99), -1);
  // The freed handle is used again.
  EXPECT_EQ(AddSoundW(context_, SND_SAMPLE, L"new", data, 1), first);
}

// The first handle of the type whose name matches without regard to case.
TEST_F(SoundBank, Find) {
  AddSoundW(context_, SND_MUSIC, L"Theme", nullptr, 4);
  AddSoundW(context_, SND_SAMPLE | 0x100, L"Theme", nullptr, 4);
  AddSoundW(context_, SND_SAMPLE, L"theme", nullptr, 4);
  DeleteSound(context_, AddSoundW(context_, SND_SAMPLE, L"gone", nullptr, 4));
  const struct {
    int type;
    const char* name;
    uint32_t handle;
  } cases[] = {{SND_SAMPLE, "THEME", 2}, {SND_MUSIC, "theme", 1}, {3, "Theme", 0}, {SND_SAMPLE, "Them", 0},
               {SND_SAMPLE, "gone", 0}};
  for (const auto& c : cases) {
    const std::wstring wide(c.name, c.name + std::strlen(c.name));
    EXPECT_EQ(FindSoundW(context_, c.type, wide.c_str()), c.handle) << c.name;
    EXPECT_EQ(FindSoundA(context_, c.type, c.name), c.handle) << c.name;
  }
  EXPECT_EQ(FindSoundW(context_, SND_SAMPLE, nullptr), 0u);
  EXPECT_EQ(FindSoundW(nullptr, SND_SAMPLE, L"theme"), 0u);
}

// A replacement keeps the handle and its references; into an empty slot it
// starts without references. An item may be replaced by its own data.
TEST_F(SoundBank, Replace) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  const uint32_t handle = AddSoundW(context_, SND_SAMPLE, L"old", data, 6);
  AddSoundRef(context_, handle);
  EXPECT_EQ(ReplaceSoundW(context_, SND_MUSIC, handle, L"a longer name", data + 2, 2), handle);
  EXPECT_EQ(Item(handle)->head.refCount, 2u);
  EXPECT_EQ(Item(handle)->typeWord, uint32_t(SND_MUSIC));
  EXPECT_EQ(Name(handle), L"a longer name");
  EXPECT_EQ(Data(handle), std::vector<uint8_t>({3, 4}));
  EXPECT_EQ(ReplaceSoundA(context_, SND_SAMPLE, 40, "far", data, 6), 40u);
  EXPECT_EQ(Item(40)->head.refCount, 0u);
  EXPECT_EQ(GetBankCount(context_, BANK_SOUNDS), 40u);
  const uint32_t added = AddSoundA(context_, SND_SAMPLE, "far", data, 6);
  EXPECT_EQ(Item(40)->head.checksum, Item(added)->head.checksum);

  // The old item's memory is returned to the system as soon as it is freed.
  velm::SetGuardPageMode(true);
  const uint32_t guarded = AddSoundW(context_, SND_SAMPLE, L"guarded", data, 6);
  EXPECT_EQ(ReplaceSoundW(context_, SND_SAMPLE, guarded, L"guarded",
                          static_cast<uint8_t*>(GetSoundDataPtr(context_, guarded)) + 1, 5),
            guarded);
  EXPECT_EQ(Data(guarded), std::vector<uint8_t>({2, 3, 4, 5, 6}));
  velm::SetGuardPageMode(false);
}

// Options replace every bit of the type word but the type; info, data and
// names read back; a missing item gives 0 everywhere.
TEST_F(SoundBank, OptionsInfoAndNames) {
  const uint8_t data[] = {5, 6, 7};
  const uint32_t handle = AddSoundW(context_, SND_MUSIC | 0x40, L"Drums", data, 3);
  EXPECT_EQ(SetSoundOptions(context_, handle, 0xABCD1), 1);
  EXPECT_EQ(Item(handle)->typeWord, 0xABCD2u);
  SoundInfo info{};
  ASSERT_EQ(GetSoundInfoW(context_, handle, &info), 1);
  EXPECT_EQ(info.checksum, Item(handle)->head.checksum);
  EXPECT_EQ(info.refCount, 1u);
  EXPECT_EQ(info.size, 3u + 2 * 8);
  EXPECT_EQ(info.typeWord, 0xABCD2u);
  EXPECT_EQ(info.reserved, 0u);
  EXPECT_EQ(info.nameCapacity, 8u);
  ASSERT_EQ(GetSoundInfoA(context_, handle, &info), 1);
  EXPECT_EQ(info.size, 3u + 8);
  EXPECT_EQ(GetSoundDataPtr(context_, handle), reinterpret_cast<uint8_t*>(Item(handle)) + 44);

  const struct {
    int room;
    const char* name;
    int result;
  } names[] = {{10, "Drums", 1}, {6, "Drums", 1}, {5, "Drum", 1}, {1, "", 1}, {0, "#", 0}};
  for (const auto& n : names) {
    wchar_t wide[16];
    char ansi[16];
    std::fill(std::begin(wide), std::end(wide), L'#');
    std::fill(std::begin(ansi), std::end(ansi), '#');
    wide[15] = 0;
    ansi[15] = 0;
    EXPECT_EQ(GetSoundNameW(context_, handle, wide, n.room), n.result) << n.room;
    EXPECT_EQ(GetSoundNameA(context_, handle, ansi, n.room), n.result) << n.room;
    EXPECT_EQ(std::string(ansi, std::strlen(n.name)), n.name);
    if (n.result) {
      EXPECT_EQ(std::wstring(wide), std::wstring(n.name, n.name + std::strlen(n.name)));
    }
    EXPECT_EQ(ansi[n.room], '#') << "nothing written past the room";
  }

  for (uint32_t missing : {0u, 2u, 1000u}) {
    EXPECT_EQ(SetSoundOptions(context_, missing, 1), 0);
    EXPECT_EQ(GetSoundData(context_, missing, nullptr), 0);
    EXPECT_EQ(GetSoundDataPtr(context_, missing), nullptr);
    EXPECT_EQ(GetSoundInfoW(context_, missing, &info), 0);
    wchar_t wide[4];
    EXPECT_EQ(GetSoundNameW(context_, missing, wide, 4), 0);
  }
  EXPECT_EQ(GetSoundData(nullptr, handle, nullptr), 0);

  // An item added through the ANSI entry reports the same words through
  // both infos, and new options leave its form as it was.
  const uint32_t ansi = AddSoundA(context_, SND_MUSIC | 0x40, "Drums", data, 3);
  EXPECT_EQ(SetSoundOptions(context_, ansi, 0xABCD1), 1);
  for (auto get : {GetSoundInfoW, GetSoundInfoA}) {
    SoundInfo other{};
    ASSERT_EQ(get(context_, ansi, &other), 1);
    EXPECT_EQ(other.typeWord, 0xABCD2u);
    EXPECT_EQ(other.reserved, 0u);
    EXPECT_EQ(other.nameCapacity, 8u);
  }
  EXPECT_EQ(Item(ansi)->textForm, SOUND_TEXT_ANSI);
}

// An item whose header does not hold its name (changed by a caller through
// the bank) is no sound item: it is neither found nor read.
TEST_F(SoundBank, DamagedHeadersAreRefused) {
  const uint32_t handle = AddSoundW(context_, SND_SAMPLE, L"abc", nullptr, 4);
  SoundItem* item = Item(handle);
  const struct {
    uint32_t capacity;
    bool terminated;
  } damage[] = {{5, true}, {0x40000000, true}, {0, true}, {4, false}};
  for (const auto& d : damage) {
    item->nameCapacity = d.capacity;
    reinterpret_cast<wchar_t*>(item + 1)[3] = d.terminated ? 0 : L'd';
    EXPECT_EQ(FindSoundW(context_, SND_SAMPLE, L"abc"), 0u) << d.capacity;
    EXPECT_EQ(GetSoundDataPtr(context_, handle), nullptr);
    wchar_t name[8];
    EXPECT_EQ(GetSoundNameW(context_, handle, name, 8), 0);
  }
  item->nameCapacity = 4;
  reinterpret_cast<wchar_t*>(item + 1)[3] = 0;
  EXPECT_EQ(FindSoundW(context_, SND_SAMPLE, L"abc"), handle);
}

// A bank sample plays through DirectSound by its item number, and by its name
// through the ANSI entry.
class BankSoundOutput : public soundtest::SoundEngine {
 protected:
  void SetUp() override {
    soundtest::SoundEngine::SetUp();
    ASSERT_NE(context_ = OpenContext(), nullptr);
  }
  void TearDown() override {
    CloseContext(context_);  // before the manager goes
    soundtest::SoundEngine::TearDown();
  }
  MediaContext* context_ = nullptr;
};

TEST_F(BankSoundOutput, ABankSamplePlaysByItsNumber) {
  ASSERT_EQ(opened_, 1);
  const std::vector<uint8_t> wav =
      soundtest::WavFile(soundtest::Pcm(2, 16, 22050), soundtest::Tone(22050, 0.5));
  AddSoundW(context_, SND_MUSIC, L"tone", nullptr, 4);
  const uint32_t handle = AddSoundW(context_, SND_SAMPLE, L"tone", wav.data(), int(wav.size()));
  ASSERT_EQ(handle, 2u);
  ASSERT_EQ(PlaySoundItemW(manager_, context_, handle, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(FindSoundChannel(context_, handle), 1);
  EXPECT_EQ(IsSoundPlaying(context_, handle), 1);
  EXPECT_EQ(GetSoundDuration(context_, SND_SAMPLE, handle), 500);
  ASSERT_EQ(PlaySoundItemA(manager_, context_, reinterpret_cast<uintptr_t>("TONE"), nullptr,
                           PLAY_BY_NAME | (SND_SAMPLE << 16), 0, 2),
            0);
  EXPECT_EQ(context_->channels[1].soundHandle, handle);
  EXPECT_EQ(manager_->GetSoundCount(), 2);
  StopSound(context_, SND_SAMPLE, 0);
  EXPECT_EQ(manager_->GetSoundCount(), 0);
}

}  // namespace
