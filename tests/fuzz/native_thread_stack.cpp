// The calling thread's stack limit for the native build of the event engine
// (fuzz_string_expressions): the lowest address of the stack the thread
// library reports for the thread, kept per thread as the player keeps it.
#include <pthread.h>

#include "ground/process/thread_stack.h"

namespace velm {

uintptr_t ThreadStackLowLimit() {
  static thread_local uintptr_t low = 0;
  if (!low) {
    pthread_attr_t attributes;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstack(&attributes, &address, &size);
      pthread_attr_destroy(&attributes);
    }
    low = reinterpret_cast<uintptr_t>(address);
  }
  return low;
}

}  // namespace velm
