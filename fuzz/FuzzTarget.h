// Each fuzz target defines LLVMFuzzerTestOneInput; built with libFuzzer it
// fuzzes, built with ReplayMain.cpp it replays files, so that the normal test
// run goes through the committed corpus.
#ifndef FUZZ_FUZZ_TARGET_H
#define FUZZ_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A read-only stream over the input; the caller closes it.
inline FILE* StreamOver(const uint8_t* data, size_t size) {
  if (size > 0) return fmemopen(const_cast<uint8_t*>(data), size, "rb");
  // fmemopen refuses an empty buffer: an empty file stands in.
  return tmpfile();
}

#endif  // FUZZ_FUZZ_TARGET_H
