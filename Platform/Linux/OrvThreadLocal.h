// A value of which each thread has its own, zero until the thread first
// changes it: the state of the evaluations under way on a thread. What the
// value holds on the heap it gives back with its ReleaseHeap(), at the end of
// each thread that asked for it, and on the calling thread when the library
// goes.
#ifndef ORV_THREAD_LOCAL_H
#define ORV_THREAD_LOCAL_H

#include <pthread.h>

#include <type_traits>

#include "OrvPlatform.h"

template <typename T>
class ThreadLocal {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "a thread's value starts as zeros and is given back by its ReleaseHeap()");

 public:
  // This thread's value, never null here. A few bytes: they take the static
  // TLS block that the loader reserves, and the access is one instruction
  // rather than a call.
  static T* Current() {
    static __attribute__((tls_model("initial-exec"))) thread_local T t_value;
    return &t_value;
  }

  // Makes this thread give back what its value holds when the thread ends.
  // Rare: a thread asks when its value comes to hold heap. A thread-specific
  // key runs the clean-up; unlike a `thread_local` destructor, it does not
  // keep the library loaded after its last unload, which tools that load
  // one release after another rely on.
  static void ReleaseAtThreadEnd() {
    pthread_mutex_lock(&s_lock);
    if (!s_keyMade) s_keyMade = pthread_key_create(&s_key, &ReleaseValue) == 0;
    if (s_keyMade) pthread_setspecific(s_key, Current());
    pthread_mutex_unlock(&s_lock);
  }

  // The library's entry notifications. When it goes, the key goes, so that
  // no thread that ends later calls into a library no longer there, and the
  // calling thread's value is given back. Those of other threads still
  // running stay: at the process's exit they may be evaluating still.
  static void OnEntry(DWORD reason) {
    if (reason != DLL_PROCESS_DETACH) return;
    pthread_mutex_lock(&s_lock);
    if (s_keyMade) pthread_key_delete(s_key);
    s_keyMade = false;
    pthread_mutex_unlock(&s_lock);
    Current()->ReleaseHeap();
  }

 private:
  static void ReleaseValue(void* value) { static_cast<T*>(value)->ReleaseHeap(); }

  static inline pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
  static inline pthread_key_t s_key;
  static inline bool s_keyMade = false;
};

#endif  // ORV_THREAD_LOCAL_H
