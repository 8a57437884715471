// Reading a stream under one lock that the caller holds for the whole read:
// the lock itself, and the reads and tests that do not take it again.
#ifndef ORV_STREAM_H
#define ORV_STREAM_H

#include <stdio.h>

inline void LockStream(FILE* stream) {
  _lock_file(stream);
}
inline void UnlockStream(FILE* stream) {
  _unlock_file(stream);
}

// The caller holds the stream's lock. The C runtime has no unlocked block read;
// its lock is recursive, so fread takes it again at no risk.
inline int GetcUnlocked(FILE* stream) {
  return _getc_nolock(stream);
}
inline size_t ReadUnlocked(void* buffer, size_t size, size_t count, FILE* stream) {
  return fread(buffer, size, count, stream);
}
inline bool StreamEofUnlocked(FILE* stream) {
  return feof(stream) != 0;
}
inline bool StreamErrorUnlocked(FILE* stream) {
  return ferror(stream) != 0;
}

#endif  // ORV_STREAM_H
