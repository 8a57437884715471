// A value of which each thread has its own, zero until the thread first
// changes it: the state of the evaluations under way on a thread. What the
// value holds on the heap it gives back with its ReleaseHeap(), which runs
// when the thread ends and when the library goes.
//
// The toolchain's `thread_local` is emulated: its index is taken when first
// used and never given back, so a host that loads and unloads the library
// again and again would run out of indexes. Here the library takes one index
// when the process attaches (or at the first use, in a program that links the
// module itself and so gets no notifications) and gives it back when the
// process detaches, and frees every thread's value with it, also those of
// threads that are still running.
#ifndef ORV_THREAD_LOCAL_H
#define ORV_THREAD_LOCAL_H

#include <new>
#include <type_traits>

#include "OrvPlatform.h"

template <typename T>
class ThreadLocal {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "a thread's value starts as zeros and needs no clean-up");

 public:
  // This thread's value, made on its first use; null when the memory for it
  // cannot be had.
  static T* Current() {
    void* value = TlsGetValue(s_index);
    if (__builtin_expect(value != nullptr, 1)) return &static_cast<Slot*>(value)->value;
    return Make();
  }

  // Every thread's value is given back when its thread detaches: nothing
  // more to ask for.
  static void ReleaseAtThreadEnd() {}

  // The library's entry notifications: the index is taken at the process's
  // attach; a thread's value goes when the thread ends; every value and the
  // index go at the process's detach.
  static void OnEntry(DWORD reason) {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        TakeIndex();
        break;
      case DLL_THREAD_DETACH:
        Release(static_cast<Slot*>(TlsGetValue(s_index)));
        break;
      case DLL_PROCESS_DETACH:
        while (s_slots != nullptr) Release(s_slots);
        if (s_index != TLS_OUT_OF_INDEXES) TlsFree(s_index);
        s_index = TLS_OUT_OF_INDEXES;
        break;
    }
  }

 private:
  // A thread's value, in the list of all threads' values.
  struct Slot {
    T value;
    Slot* previous;
    Slot* next;
  };

  static void TakeIndex() { InitOnceExecuteOnce(&s_once, AllocateIndex, nullptr, nullptr); }
  static BOOL CALLBACK AllocateIndex(INIT_ONCE*, void*, void**) {
    s_index = TlsAlloc();
    return TRUE;
  }

  static T* Make() {
    TakeIndex();
    if (s_index == TLS_OUT_OF_INDEXES) return nullptr;
    Slot* slot = new (std::nothrow) Slot{};
    if (slot == nullptr) return nullptr;
    if (!TlsSetValue(s_index, slot)) {
      delete slot;
      return nullptr;
    }
    AcquireSRWLockExclusive(&s_lock);
    slot->next = s_slots;
    if (s_slots != nullptr) s_slots->previous = slot;
    s_slots = slot;
    ReleaseSRWLockExclusive(&s_lock);
    return &slot->value;
  }

  static void Release(Slot* slot) {
    if (slot == nullptr) return;
    AcquireSRWLockExclusive(&s_lock);
    if (slot->previous != nullptr) slot->previous->next = slot->next;
    if (slot->next != nullptr) slot->next->previous = slot->previous;
    if (s_slots == slot) s_slots = slot->next;
    ReleaseSRWLockExclusive(&s_lock);
    slot->value.ReleaseHeap();
    delete slot;
  }

  static inline INIT_ONCE s_once = INIT_ONCE_STATIC_INIT;
  static inline DWORD s_index = TLS_OUT_OF_INDEXES;
  static inline SRWLOCK s_lock = SRWLOCK_INIT;
  static inline Slot* s_slots = nullptr;
};

#endif  // ORV_THREAD_LOCAL_H
