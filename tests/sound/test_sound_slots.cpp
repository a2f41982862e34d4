// Slot order of the sound classes: sound-filter plug-ins and the player call
// CSoundFilter, CSoundAPI, CSoundManager and CSound operations by slot. Runs
// with the shared slot-order helper; joins the one slot-order test as is.
#include <gtest/gtest.h>

#if __has_include("support/slot_order.h")
#include "sound/ds_sound.h"
#include "support/slot_order.h"
#include "velm/sound.h"

namespace {

using velmtest::ExpectSlotOrder;
using velmtest::Slot;

const Slot kSoundFilter[] = {
    VELM_SLOT(CSoundFilter, DeleteThis, 0), VELM_SLOT(CSoundFilter, Delete, 0),
    VELM_SLOT(CSoundFilter, Open, 0),       VELM_SLOT(CSoundFilter, Close, 0),
    VELM_SLOT(CSoundFilter, GetSize, 0),    VELM_SLOT(CSoundFilter, ReservedOp, 0),
    VELM_SLOT(CSoundFilter, Seek, 0),       VELM_SLOT(CSoundFilter, ReadRaw, 0),
    VELM_SLOT(CSoundFilter, SetOutputFormat, 738),
};
const Slot kSoundAPI[] = {
    VELM_SLOT(CSoundAPI, DeleteThis, 0),      VELM_SLOT(CSoundAPI, CreateManager, 0),
    VELM_SLOT(CSoundAPI, StopAll, 0),         VELM_SLOT(CSoundAPI, GetOutputFormat, 0),
    VELM_SLOT(CSoundAPI, Release, 0),         VELM_SLOT(CSoundAPI, Update, 0),
};
const Slot kSoundManager[] = {
    VELM_SLOT(CSoundManager, DeleteThis, 0),  VELM_SLOT(CSoundManager, Open, 593),
    VELM_SLOT(CSoundManager, Close, 760),     VELM_SLOT(CSoundManager, Release, 400),
    VELM_SLOT(CSoundManager, CreateSound, 0), VELM_SLOT(CSoundManager, RemoveSound, 690),
};
// The sound's deleting destructor sits tenth, after the playback operations.
const Slot kSound[] = {
    VELM_SLOT(CSound, Play, 0),         VELM_SLOT(CSound, Pause, 0),       VELM_SLOT(CSound, Resume, 0),
    VELM_SLOT(CSound, Stop, 0),         VELM_SLOT(CSound, IsPlaying, 0),   VELM_SLOT(CSound, SetVolume, 0),
    VELM_SLOT(CSound, SetPan, 0),       VELM_SLOT(CSound, SetFrequency, 0), VELM_SLOT(CSound, SetPosition, 0),
    VELM_SLOT(CSound, DeleteThis, 0),   VELM_SLOT(CSound, Load, 371),      VELM_SLOT(CSound, SetFormat, 595),
    VELM_SLOT(CSound, FillBuffer, 0),   VELM_SLOT(CSound, Update, 0),      VELM_SLOT(CSound, GetPosition, 0),
};

TEST(SlotOrder, Sound) {
  ExpectSlotOrder("CSoundFilter", kSoundFilter);
  ExpectSlotOrder("CSoundAPI", kSoundAPI);
  ExpectSlotOrder("CSoundManager", kSoundManager);
  ExpectSlotOrder("CSound", kSound);
  ExpectSlotOrder("CDSSound", kSound);
}

}  // namespace
#endif
