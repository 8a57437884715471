#include "ValueHolders.h"

bool ReadLittleEndianArray(FILE* stream, uint16_t* values, size_t count) {
  // The values arrive as bytes in the array's own storage and are decoded in
  // place: each value's two bytes are taken before the value is written.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(values);
  const size_t arrived = ReadUnlocked(bytes, 2, count, stream);
  for (size_t i = 0; i < arrived; ++i) {
    values[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  for (size_t i = arrived; i < count; ++i) values[i] = 0;
  return arrived == count;
}
