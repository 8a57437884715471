/*
 * Hands out a file's bytes field by field from one block buffer. Refill() runs only once m_next
 * has met m_end, so no unread byte is overwritten; the inline Read() turns to ReadShort() when the
 * buffer holds less than the whole field. Running dry sets m_short, which nothing clears again.
 */
#include "ValueHolders.h"

#include <cstring>

RuleDataStream::RuleDataStream(FILE* file)
    : m_file(file),
      m_buffer(new (std::nothrow) unsigned char[kBlock]),
      m_next(m_buffer),
      m_end(m_buffer),
      m_blockOffset(ftell(file)) {}

RuleDataStream::~RuleDataStream() {
  delete[] m_buffer;
}

long RuleDataStream::Offset() const {
  return m_blockOffset < 0 ? -1 : m_blockOffset + static_cast<long>(m_next - m_buffer);
}

bool RuleDataStream::Refill() {
  if (m_error || m_buffer == nullptr) return false;
  // Adds the finished block's length while m_end still marks its end; the first call adds 0, as
  // the buffer starts empty.
  if (m_blockOffset >= 0) m_blockOffset += static_cast<long>(m_end - m_buffer);
  const size_t read = ReadUnlocked(m_buffer, 1, kBlock, m_file);
  m_next = m_buffer;
  m_end = m_buffer + read;
  if (read == 0) m_error = StreamErrorUnlocked(m_file);
  return read != 0;
}

bool RuleDataStream::ReadShort(size_t width, uint32_t* value) {
  uint32_t decoded = 0;
  for (size_t i = 0; i < width; ++i) {
    if (AtEnd()) {
      m_short = true;
      *value = 0;
      return false;
    }
    // The lowest byte comes first: 0x34 ending one block and 0x12 opening the next give 0x1234.
    decoded |= static_cast<uint32_t>(*m_next++) << (8 * i);
  }
  *value = decoded;
  return true;
}

bool RuleDataStream::ReadArray(uint16_t* values, size_t count) {
  for (size_t i = 0; i < count;) {
    if (AtEnd()) {
      m_short = true;
      std::memset(values + i, 0, (count - i) * sizeof(uint16_t));
      return false;
    }
    // Whole values from what the buffer holds; a value split between two
    // blocks is read byte by byte.
    const size_t whole = static_cast<size_t>(m_end - m_next) / 2;
    if (whole == 0) {
      uint32_t value = 0;
      const bool complete = ReadShort(2, &value);
      values[i++] = static_cast<uint16_t>(value);
      if (!complete) {
        std::memset(values + i, 0, (count - i) * sizeof(uint16_t));
        return false;
      }
      continue;
    }
    const size_t n = whole < count - i ? whole : count - i;
    for (size_t k = 0; k < n; ++k) {
      values[i + k] = static_cast<uint16_t>(DecodeLittleEndian(m_next + 2 * k, 2));
    }
    m_next += 2 * n;
    i += n;
  }
  return true;
}
