// Reading a stream under one lock that the caller holds for the whole read:
// the lock itself, and the reads and tests that do not take it again.
#ifndef ORV_STREAM_H
#define ORV_STREAM_H

#include <stdio.h>

inline void LockStream(FILE* stream) {
  flockfile(stream);
}
inline void UnlockStream(FILE* stream) {
  funlockfile(stream);
}

// The caller holds the stream's lock.
inline int GetcUnlocked(FILE* stream) {
  return getc_unlocked(stream);
}
inline size_t ReadUnlocked(void* buffer, size_t size, size_t count, FILE* stream) {
  return fread_unlocked(buffer, size, count, stream);
}
inline bool StreamEofUnlocked(FILE* stream) {
  return feof_unlocked(stream) != 0;
}
inline bool StreamErrorUnlocked(FILE* stream) {
  return ferror_unlocked(stream) != 0;
}

#endif  // ORV_STREAM_H
