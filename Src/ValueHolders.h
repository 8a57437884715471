// The self-reading value holders of the rule data, and the one read path
// through which every field of the rule data file is read.
//
// Fields are unsigned, little-endian and unpadded, whatever the host's byte
// order. A read that comes up short marks the stream, so the record reader
// that owns it learns of it by asking StreamFailed() once per node.
#ifndef ORV_VALUE_HOLDERS_H
#define ORV_VALUE_HOLDERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "OrvStream.h"
#include "RuleDataArena.h"

// The unsigned value of `width` bytes (1, 2 or 4) at `bytes`, little-endian.
inline uint32_t DecodeLittleEndian(const unsigned char* bytes, size_t width) {
  uint32_t decoded = bytes[0];
  if (width > 1) decoded |= static_cast<uint32_t>(bytes[1]) << 8;
  if (width > 2)
    decoded |= static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return decoded;
}

// The rule data file as the holders read it: the file's bytes taken in large
// blocks into a buffer of the stream's own, and handed out field by field.
// The reader holds the file's lock for the whole file, so the blocks are
// read without locking each one. The file is read ahead of the fields; what
// the reading has used is Offset().
class RuleDataStream {
 public:
  explicit RuleDataStream(FILE* file);
  ~RuleDataStream();
  // False when the buffer could not be had: nothing can be read.
  bool Ready() const { return m_buffer != nullptr; }
  RuleDataStream(const RuleDataStream&) = delete;
  RuleDataStream& operator=(const RuleDataStream&) = delete;

  // Reads `width` bytes (1, 2 or 4) and decodes them little-endian into
  // *value. Answers false, with *value 0 and the bytes that were there
  // taken, when the file ended or failed first.
  bool Read(size_t width, uint32_t* value) {
    if (static_cast<size_t>(m_end - m_next) < width) return ReadShort(width, value);
    *value = DecodeLittleEndian(m_next, width);
    m_next += width;
    return true;
  }
  // Reads `count` 16-bit values into `values`. Answers false, with the
  // values that did not arrive set to 0, when the file ended or failed first.
  bool ReadArray(uint16_t* values, size_t count);

  // The next `count` bytes when the buffer holds them all, else null: a
  // record that fits is read from there by a BufferedFields, and the
  // stream then goes on at Advance(its position).
  const unsigned char* Buffered(size_t count) const {
    return static_cast<size_t>(m_end - m_next) >= count ? m_next : nullptr;
  }
  void Advance(const unsigned char* to) { m_next = to; }

  // Whether no byte follows: the file ended, or failed (ReadError), or the
  // stream is not Ready.
  bool AtEnd() { return m_next == m_end && !Refill(); }
  // Whether a read came up short.
  bool Failed() const { return m_short; }
  // Whether the file failed, rather than ended, where the reading stopped.
  bool ReadError() const { return m_error; }
  // The file's offset of the next byte to be read; -1 when the file's
  // position could not be told.
  long Offset() const;

 private:
  static constexpr size_t kBlock = 64 * 1024;

  // Takes the next block; false when none came.
  bool Refill();
  __attribute__((noinline)) bool ReadShort(size_t width, uint32_t* value);

  FILE* m_file;
  unsigned char* m_buffer;
  const unsigned char* m_next;
  const unsigned char* m_end;
  long m_blockOffset;  // the file's offset of the buffer's first byte, -1 if unknown
  bool m_short = false;
  bool m_error = false;
};

// Fields read as a RuleDataStream reads them, from bytes that its buffer is
// known to hold: no check of their length.
class BufferedFields {
 public:
  explicit BufferedFields(const unsigned char* bytes) : m_next(bytes) {}

  bool Read(size_t width, uint32_t* value) {
    *value = DecodeLittleEndian(m_next, width);
    m_next += width;
    return true;
  }
  const unsigned char* Position() const { return m_next; }

 private:
  const unsigned char* m_next;
};

// Reads `width` bytes (1, 2 or 4) and decodes them little-endian into *value.
// Answers false, with *value 0, when the stream ended or failed first.
inline bool ReadLittleEndian(RuleDataStream& stream, size_t width, uint32_t* value) {
  return stream.Read(width, value);
}

// Reads `count` 16-bit little-endian values into `values`. Answers false,
// with the values that did not arrive set to 0, when the stream ended or
// failed first.
inline bool ReadLittleEndianArray(RuleDataStream& stream, uint16_t* values, size_t count) {
  return stream.ReadArray(values, count);
}

// True when a read of `stream` has come up short: it ended or failed.
inline bool StreamFailed(const RuleDataStream& stream) {
  return stream.Failed();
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
inline RecordDamage ShortReadDamage(const RuleDataStream& stream) {
  return stream.ReadError() ? RecordDamage::kReadError : RecordDamage::kTruncated;
}

// Root of the self-reading objects.
class SObject {
 public:
  // Reads the object's fields from `stream`; the base reads nothing.
  virtual bool Read(RuleDataStream&) { return true; }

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
  explicit SBasicType(RuleDataStream& stream) : m_value(0) { SBasicType::Read(stream); }

  SBasicType(const SBasicType&) = default;
  SBasicType& operator=(const SBasicType&) = default;
  virtual ~SBasicType() = default;

  // Answers true when the whole value was read.
  bool Read(RuleDataStream& stream) override {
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
  explicit SBasicArray(RuleDataStream& stream) : m_values(nullptr), m_count(stream) {
    SBasicArray::Read(stream);
  }

  SBasicArray(const SBasicArray&) = delete;
  SBasicArray& operator=(const SBasicArray&) = delete;
  virtual ~SBasicArray() = default;

  // Reads the values for the count already held. Answers false only when
  // their storage could not be obtained.
  bool Read(RuleDataStream& stream) override {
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
