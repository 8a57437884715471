// A value of which each thread has its own, zero until the thread first
// changes it: the state of the evaluations under way on a thread.
#ifndef ORV_THREAD_LOCAL_H
#define ORV_THREAD_LOCAL_H

#include <type_traits>

#include "OrvPlatform.h"

template <typename T>
class ThreadLocal {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "a thread's value starts as zeros and needs no clean-up");

 public:
  // This thread's value, never null here. A few bytes: they take the static
  // TLS block that the loader reserves, and the access is one instruction
  // rather than a call.
  static T* Current() {
    static __attribute__((tls_model("initial-exec"))) thread_local T t_value;
    return &t_value;
  }
  // The library's entry notifications: nothing to take or give back here.
  static void OnEntry(DWORD /*reason*/) {}
};

#endif  // ORV_THREAD_LOCAL_H
