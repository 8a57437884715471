#include "RuleNames.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "RuleProgram.h"
#include "RuleTreeSet.h"

namespace {

// The map's characters, read in large blocks, with room to give one back.
class MapText {
 public:
  explicit MapText(FILE* stream) : m_stream(stream), m_buffer(new (std::nothrow) char[kBlock]) {}
  MapText(const MapText&) = delete;
  MapText& operator=(const MapText&) = delete;

  bool Ready() const { return m_buffer != nullptr; }

  // The next character as an unsigned char, or EOF once the stream ended or
  // failed.
  int Get() {
    if (m_pushed != kNothing) return std::exchange(m_pushed, kNothing);
    if (m_next == m_end && !Refill()) return EOF;
    return static_cast<unsigned char>(*m_next++);
  }
  // Gives back `c`, the character just read, unless it is EOF.
  void Unget(int c) {
    if (c != EOF) m_pushed = c;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  static constexpr int kNothing = INT_MIN;

  bool Refill() {
    const size_t read = fread(m_buffer.get(), 1, kBlock, m_stream);
    m_next = m_buffer.get();
    m_end = m_next + read;
    return read != 0;
  }

  FILE* m_stream;
  std::unique_ptr<char[]> m_buffer;
  const char* m_next = nullptr;
  const char* m_end = nullptr;
  int m_pushed = kNothing;
};

// White space as the formatted input knows it: the C library's, which
// follows the locale beyond ASCII.
bool IsSpace(int c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return std::isspace(c) != 0;
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

int SkipSpace(MapText& text) {
  int c;
  do {
    c = text.Get();
  } while (c != EOF && IsSpace(c));
  return c;
}

// The rule id of a decimal number: the C library converts the digits to a
// long, clamped to its range, and then to an int; the id is what 16 bits
// keep of that.
unsigned short IdOfNumber(bool negative, uint64_t magnitude, bool overflowed) {
  constexpr uint64_t kLongMax = static_cast<uint64_t>(LONG_MAX);
  if (!negative)
    return static_cast<unsigned short>(overflowed || magnitude > kLongMax ? kLongMax : magnitude);
  if (overflowed || magnitude > kLongMax + 1) return static_cast<unsigned short>(kLongMax + 1);
  return static_cast<unsigned short>(0 - magnitude);
}

// One entry as one call of the formatted input "%d=%255s" reads it: answers
// the fields that it filled (0, 1 or 2), or EOF when the text ended before
// the number began.
int ScanEntry(MapText& text, unsigned short* id, char* name, size_t* length) {
  int c = SkipSpace(text);
  if (c == EOF) return EOF;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = text.Get();
  }
  if (!IsDigit(c)) {
    text.Unget(c);
    return 0;
  }
  uint64_t magnitude = 0;
  bool overflowed = false;
  do {
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) overflowed = true;
    magnitude = magnitude * 10 + digit;
    c = text.Get();
  } while (IsDigit(c));
  *id = IdOfNumber(negative, magnitude, overflowed);
  if (c != '=') {
    text.Unget(c);
    return 1;
  }
  c = SkipSpace(text);
  if (c == EOF) return 1;
  size_t n = 0;
  name[n++] = static_cast<char>(c);
  while (n < RuleNames::kMaxName) {
    c = text.Get();
    if (c == EOF || IsSpace(c)) {
      text.Unget(c);
      break;
    }
    name[n++] = static_cast<char>(c);
  }
  *length = n;
  return 2;
}

void SkipLine(MapText& text) {
  int c;
  do {
    c = text.Get();
  } while (c != EOF && c != '\n');
}

// Whether the name just read goes on past kMaxName bytes; if so, skips the
// rest of it.
bool SkipOverlongName(MapText& text) {
  int c = text.Get();
  if (c == EOF) return false;
  if (IsSpace(c)) {
    text.Unget(c);
    return false;
  }
  do {
    c = text.Get();
  } while (c != EOF && !IsSpace(c));
  text.Unget(c);
  return true;
}

}  // namespace

RuleNames::~RuleNames() {
  delete[] m_entries;
  delete[] m_slots;
}

void RuleNames::Swap(RuleNames& other) noexcept {
  std::swap(m_entries, other.m_entries);
  std::swap(m_size, other.m_size);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_entryCount, other.m_entryCount);
  std::swap(m_slots, other.m_slots);
  std::swap(m_slotCount, other.m_slotCount);
  std::swap(m_count, other.m_count);
  std::swap(m_indexedBytes, other.m_indexedBytes);
  std::swap(m_seed, other.m_seed);
}

bool RuleNames::Read(FILE* stream) {
  MapText text(stream);
  if (!text.Ready()) return false;
  for (;;) {
    unsigned short id = 0;
    char name[kMaxName];
    size_t length = 0;
    const int fields = ScanEntry(text, &id, name, &length);
    if (fields == EOF) return true;
    if (fields == 0) {
      SkipLine(text);
      continue;
    }
    if (fields == 2 && !SkipOverlongName(text) && !Append(id, name, strnlen(name, length))) {
      return false;
    }
  }
}

bool RuleNames::Append(unsigned short id, const char* name, size_t length) {
  const size_t bytes = kEntryHeader + length;
  if (m_capacity - m_size < bytes) {
    // Offsets of entries, and one past them, fit the slots' 32 bits.
    constexpr size_t kMaxBytes = UINT32_MAX - 1;
    if (m_size > kMaxBytes - bytes) return false;
    size_t capacity = m_capacity < 4096 ? 4096 : m_capacity;
    while (capacity - m_size < bytes)
      capacity = capacity > kMaxBytes / 2 ? kMaxBytes : capacity * 2;
    char* grown = GrowArray(m_entries, m_size, capacity);
    if (grown == nullptr) return false;
    m_entries = grown;
    m_capacity = capacity;
  }
  char* entry = m_entries + m_size;
  entry[0] = static_cast<char>(id & 0xFF);
  entry[1] = static_cast<char>(id >> 8);
  entry[2] = static_cast<char>(length);
  SetTreeAt(m_size, nullptr);
  std::memcpy(entry + kEntryHeader, name, length);
  m_size += bytes;
  ++m_entryCount;
  return true;
}

const RuleTree* RuleNames::TreeAt(size_t at) const {
  const RuleTree* tree;
  std::memcpy(&tree, m_entries + at + kEntryTree, sizeof tree);
  return tree;
}

void RuleNames::SetTreeAt(size_t at, const RuleTree* tree) {
  std::memcpy(m_entries + at + kEntryTree, &tree, sizeof tree);
}

uint32_t RuleNames::Hash(std::string_view name) const {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  uint64_t hash = m_seed ^ (name.size() * kMultiplier);
  const char* bytes = name.data();
  size_t left = name.size();
  auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9u;
    hash ^= hash >> 31;
  };
  uint64_t word = 0;
  if (left < 8) {
    for (size_t i = 0; i < left; ++i)
      word |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    mix(word);
  } else {
    for (; left > 8; left -= 8, bytes += 8) {
      std::memcpy(&word, bytes, 8);
      mix(word);
    }
    // The last eight bytes, overlapping those before when the length is no
    // multiple of eight: loads of a fixed size only.
    std::memcpy(&word, bytes + left - 8, 8);
    mix(word);
  }
  hash = (hash ^ (hash >> 32)) * kMultiplier;
  return static_cast<uint32_t>(hash >> 32);
}

RuleNames::Slot* RuleNames::SlotOf(std::string_view name, uint32_t hash) const {
  size_t at = HomeOf(hash);
  for (;;) {
    Slot* slot = &m_slots[at];
    if (slot->entry == 0) return slot;
    if (slot->hash == hash && NameAt(slot->entry - 1) == name) return slot;
    at = at + 1 == m_slotCount ? 0 : at + 1;
  }
}

bool RuleNames::BuildTable(size_t names) {
  delete[] m_slots;
  m_slotCount = 0;
  m_count = 0;
  m_indexedBytes = 0;
  // A third of the slots stay free, so that a lookup ends after a few.
  const size_t slots = names + names / 2 + 1;
  m_slots = new (std::nothrow) Slot[slots]();
  if (m_slots == nullptr) return false;
  m_slotCount = slots;
  // Where the table lies is the process's own, which a map cannot foresee.
  m_seed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_slots)) * 0xD6E8FEB86659FD93u;
  // The entries are hashed a few ahead of their insertion, and their slots
  // fetched meanwhile: a large table is otherwise one cache miss a name.
  constexpr size_t kAhead = 16;
  struct Hashed {
    size_t at;
    uint32_t hash;
  } ahead[kAhead];
  size_t oldest = 0;
  size_t waiting = 0;
  auto insert = [this](const Hashed& entry) {
    Slot* slot = SlotOf(NameAt(entry.at), entry.hash);
    if (slot->entry != 0) return;  // the first entry of the name holds it
    *slot = {static_cast<uint32_t>(entry.at + 1), entry.hash};
    ++m_count;
    m_indexedBytes += EntryBytes(entry.at);
  };
  for (size_t at = 0; at < m_size; at += EntryBytes(at)) {
    const Hashed entry = {at, Hash(NameAt(at))};
    __builtin_prefetch(&m_slots[HomeOf(entry.hash)]);
    if (waiting < kAhead) {
      ahead[waiting++] = entry;
      continue;
    }
    insert(ahead[oldest]);
    ahead[oldest] = entry;
    oldest = (oldest + 1) % kAhead;
  }
  for (size_t i = 0; i < waiting; ++i) insert(ahead[(oldest + i) % kAhead]);
  return true;
}

bool RuleNames::KeepIndexedEntries() {
  char* entries = new (std::nothrow) char[m_indexedBytes > 0 ? m_indexedBytes : 1];
  if (entries == nullptr) return false;
  size_t size = 0;
  for (size_t at = 0; at < m_size; at += EntryBytes(at)) {
    if (SlotOf(NameAt(at), Hash(NameAt(at)))->entry != at + 1) continue;  // a later entry of a name
    std::memcpy(entries + size, m_entries + at, EntryBytes(at));
    size += EntryBytes(at);
  }
  delete[] m_entries;
  m_entries = entries;
  m_size = m_capacity = size;
  m_entryCount = m_count;
  return true;
}

bool RuleNames::Index(const RuleTreeSet* set) {
  if (!BuildTable(m_entryCount)) return false;
  // What stays is the distinct names' bytes and a table of their size.
  if (m_count < m_entryCount) {
    if (!KeepIndexedEntries() || !BuildTable(m_count)) return false;
  } else if (m_capacity > m_size) {
    // Every entry stays where it is: the table's offsets hold.
    char* entries = GrowArray(m_entries, m_size, m_size);
    if (entries == nullptr) return false;
    m_entries = entries;
    m_capacity = m_size;
  }
  if (set == nullptr) return true;
  for (size_t at = 0; at < m_size; at += EntryBytes(at)) SetTreeAt(at, set->Find(IdAt(at)));
  return true;
}

bool RuleNames::Find(const char* name, Named* named) const {
  if (m_slotCount == 0) return false;
  const size_t length = strnlen(name, kMaxName + 1);
  if (length > kMaxName) return false;
  const std::string_view view(name, length);
  const Slot* slot = SlotOf(view, Hash(view));
  if (slot->entry == 0) return false;
  *named = {IdAt(slot->entry - 1), TreeAt(slot->entry - 1)};
  return true;
}
