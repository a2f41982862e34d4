// The calling thread's stack limits for the native build of the event engine
// (fuzz_string_expressions): the stack the thread library reports for the
// thread, kept as the player keeps them (the target runs on one thread).
#include <pthread.h>

#include "ground/process/thread_stack.h"

namespace velm {

ThreadStackRange KnownThreadStack = {0, 0};

uintptr_t ReadThreadStackLowLimit() {
  pthread_attr_t attributes;
  void* address = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &address, &size);
    pthread_attr_destroy(&attributes);
  }
  const uintptr_t low = reinterpret_cast<uintptr_t>(address);
  KnownThreadStack = {low, low + size};
  return low;
}

}  // namespace velm
