// The self-reading value holders of the rule data, and the one read path
// through which every field of the rule data file is read.
//
// Fields are unsigned, little-endian and unpadded, whatever the host's byte
// order. A read that comes up short leaves the stream's end-of-file or error
// indicator set, so the record reader that owns the stream learns of it by
// asking StreamFailed() once per node.
#ifndef ORV_VALUE_HOLDERS_H
#define ORV_VALUE_HOLDERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "OrvStream.h"
#include "RuleDataArena.h"

// Reads `width` bytes (1, 2 or 4) and decodes them little-endian into *value.
// Answers false, with *value 0, when the stream ended or failed first. The
// reader of the rule data holds the stream's lock for the whole file, so the
// bytes are taken without locking each one.
inline bool ReadLittleEndian(FILE* stream, size_t width, uint32_t* value) {
  uint32_t decoded = 0;
  for (size_t i = 0; i < width; ++i) {
    const int byte = GetcUnlocked(stream);
    if (byte == EOF) {
      *value = 0;
      return false;
    }
    decoded |= static_cast<uint32_t>(byte) << (8 * i);
  }
  *value = decoded;
  return true;
}

// Reads `count` 16-bit little-endian values into `values` in one read. Answers
// false, with the values that did not arrive set to 0, when the stream ended
// or failed first.
bool ReadLittleEndianArray(FILE* stream, uint16_t* values, size_t count);

// True when a read of `stream` has come up short: it ended or failed. Asked
// under the reader's hold of the stream's lock.
inline bool StreamFailed(FILE* stream) {
  return StreamEofUnlocked(stream) || StreamErrorUnlocked(stream);
}

// What makes a record of the rule data file unusable.
enum class RecordDamage {
  kNone,
  kTruncated,     // the file ends inside the record's fields
  kReadError,     // the stream failed inside the record
  kUnknownToken,  // a token type byte from 5 to 255
  kNoMemory,      // an object of the record could not be allocated
  kUnsound,       // the program built from the record failed its check
};

// The damage of a read that came up short (StreamFailed is true).
inline RecordDamage ShortReadDamage(FILE* stream) {
  return StreamErrorUnlocked(stream) ? RecordDamage::kReadError : RecordDamage::kTruncated;
}

// Root of the self-reading objects.
class SObject {
 public:
  // Reads the object's fields from `stream`; the base reads nothing.
  virtual bool Read(FILE*) { return true; }

 protected:
  ~SObject() = default;
};

// One unsigned value of the width of T (1, 2 or 4 bytes in the file).
template <typename T>
class SBasicType : public SObject {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "field widths of the file");

 public:
  SBasicType() : m_value(0) {}
  explicit SBasicType(T value) : m_value(value) {}

  // Reads the value; it is 0 when the stream ended first (StreamFailed tells).
  explicit SBasicType(FILE* stream) : m_value(0) { SBasicType::Read(stream); }

  SBasicType(const SBasicType&) = default;
  SBasicType& operator=(const SBasicType&) = default;
  virtual ~SBasicType() = default;

  // Answers true when the whole value was read.
  bool Read(FILE* stream) override {
    uint32_t value = 0;
    bool complete = ReadLittleEndian(stream, sizeof(T), &value);
    m_value = static_cast<T>(value);
    return complete;
  }

  T GetValue() const { return m_value; }

 private:
  T m_value;
};

// A counted array of unsigned 16-bit values: the count, then the values. Its
// storage comes from the rule data arena, given back only with the region of
// the load that read it.
template <typename T, typename TCount>
class SBasicArray : public SObject {
  static_assert(sizeof(T) == 2, "the file holds arrays of 16-bit values only");

 public:
  // Reads the count, then the values. When their storage cannot be obtained
  // the array holds none and the values stay unread in the stream.
  explicit SBasicArray(FILE* stream) : m_values(nullptr), m_count(stream) {
    SBasicArray::Read(stream);
  }

  SBasicArray(const SBasicArray&) = delete;
  SBasicArray& operator=(const SBasicArray&) = delete;
  virtual ~SBasicArray() = default;

  // Reads the values for the count already held. Answers false only when
  // their storage could not be obtained.
  bool Read(FILE* stream) override {
    m_values = nullptr;
    const size_t count = m_count.GetValue();
    if (count == 0) return true;
    m_values = static_cast<T*>(RuleDataArena::Allocate(count * sizeof(T)));
    if (m_values == nullptr) return false;
    ReadLittleEndianArray(stream, m_values, count);
    return true;
  }

  TCount GetCount() const { return m_count; }

  // The first value, or null when the array holds no storage.
  const T* GetValues() const { return m_values; }

 private:
  T* m_values;
  TCount m_count;
};

#endif  // ORV_VALUE_HOLDERS_H
