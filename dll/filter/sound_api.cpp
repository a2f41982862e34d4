// The sound API singleton's lifetime, kept by a count of sound-filter loads.
#include "filter/sound_api.h"

#include "filter/filter_list.h"
#include "velm/memory.h"

namespace velm {
namespace {

struct Lock {
  Lock() { InitializeCriticalSection(&section); }
  ~Lock() { DeleteCriticalSection(&section); }
  CRITICAL_SECTION section;
};

Lock g_soundLock;
int g_soundFilterMgrCount = 0;
void* g_soundApi = nullptr;
FilterCreateProc g_createSoundApi = nullptr;
void (*g_releaseSoundApi)(void*) = nullptr;

// The library's list holding the sound API's built-in entry.
CFilterMgr g_soundApiList;

}  // namespace

CRITICAL_SECTION* SoundLock() { return &g_soundLock.section; }
int SoundFilterMgrCount() { return g_soundFilterMgrCount; }
void* SoundApiSingleton() { return g_soundApi; }

void SetSoundApiHooks(FilterCreateProc create, void (*release)(void*)) {
  EnterCriticalSection(SoundLock());
  g_createSoundApi = create;
  g_releaseSoundApi = release;
  LeaveCriticalSection(SoundLock());
}

void AddSoundFilterLoad(CSoundFilterMgr* manager) {
  if (g_soundFilterMgrCount++ != 0) return;
  // An empty folder and mask give the list an empty entry list.
  g_soundApiList.LoadW(nullptr, nullptr, 0);
  if (g_createSoundApi && g_soundApiList.list) {
    FilterEntry* entry = nullptr;
    if (MemAllocZeroT(1, &entry)) {
      entry->create = g_createSoundApi;
      if (!InsertFilterEntry(g_soundApiList.list, entry)) MemFreeT(&entry);
    }
  }
  if (g_soundApiList.GetCount() > 0) {
    g_soundApi = FilterAt(&g_soundApiList, 0)->create(reinterpret_cast<intptr_t>(manager));
  }
}

void RemoveSoundFilterLoad() {
  if (g_soundFilterMgrCount <= 0) return;
  if (--g_soundFilterMgrCount != 0) return;
  if (g_soundApi && g_releaseSoundApi) g_releaseSoundApi(g_soundApi);
  g_soundApi = nullptr;
  g_soundApiList.UnloadAll();
}

}  // namespace velm
