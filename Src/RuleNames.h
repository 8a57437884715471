// The names of the rule map: each distinct name with its rule id and the tree
// of that id, found by name with one hash lookup.
//
// The map file is text. Its entries are read exactly as the formatted input
// "%d=%255s" reads them, one entry at a time: white space, an optional sign
// and decimal digits (the rule id is the low 16 bits of the number, clamped
// to the range of a long as the C library clamps it), '=', white space, and
// a name of at most 255 bytes that ends at white space. A longer name drops
// its entry whole; text where no rule id can be read is skipped to the end
// of its line; an entry broken elsewhere is read again from where it broke.
// A name ends at a NUL byte. The first entry of a name wins.
//
// Entries are stored one after another in one buffer, in the map's order
// (two bytes of id, one of length, the tree of the id once indexed, the
// name's bytes); the index is an open-addressing table of 8-byte slots, each
// an entry's place and its name's hash, sized to the distinct names when the
// reading ends. The slots of many names stay in the caches, and a lookup
// reads one entry: names looked up in the map's order read the buffer in
// order.
#ifndef ORV_RULE_NAMES_H
#define ORV_RULE_NAMES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

class RuleTree;
class RuleTreeSet;

class RuleNames {
 public:
  // The longest name that an entry may hold.
  static constexpr size_t kMaxName = 255;

  RuleNames() = default;
  ~RuleNames();
  RuleNames(const RuleNames&) = delete;
  RuleNames& operator=(const RuleNames&) = delete;
  void Swap(RuleNames& other) noexcept;

  // Reads every entry of the map `stream` to its end. False when memory ran
  // out; a read error is left in the stream's indicator.
  bool Read(FILE* stream);

  // Indexes the distinct names, each with the tree of its id in `set` (none
  // when `set` is null or holds no tree of that id). False when memory ran
  // out; the names are then as read.
  bool Index(const RuleTreeSet* set);

  // The distinct names, once indexed.
  size_t Count() const { return m_count; }

  struct Named {
    unsigned short id;
    const RuleTree* tree;  // null when the rule data holds no tree of that id
  };
  // The rule of `name` (a NUL-terminated string), once indexed; false when
  // no entry names it.
  bool Find(const char* name, Named* named) const;

  // Calls visit(name, id) for the entry of each distinct name, in the map's
  // order, once indexed.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (size_t at = 0; at < m_size; at += EntryBytes(at)) visit(NameAt(at), IdAt(at));
  }

 private:
  struct Slot {
    uint32_t entry;  // the entry's offset + 1; 0: the slot is free
    uint32_t hash;
  };
  // An entry: the id's two bytes, the length's one, the tree (a pointer,
  // unaligned), the name.
  static constexpr size_t kEntryTree = 3;
  static constexpr size_t kEntryHeader = kEntryTree + sizeof(const RuleTree*);

  // Appends one entry; false when memory ran out.
  bool Append(unsigned short id, const char* name, size_t length);
  size_t EntryBytes(size_t at) const {
    return kEntryHeader + static_cast<unsigned char>(m_entries[at + 2]);
  }
  std::string_view NameAt(size_t at) const {
    return std::string_view(m_entries + at + kEntryHeader, EntryBytes(at) - kEntryHeader);
  }
  unsigned short IdAt(size_t at) const {
    return static_cast<unsigned short>(static_cast<unsigned char>(m_entries[at]) |
                                       static_cast<unsigned char>(m_entries[at + 1]) << 8);
  }
  const RuleTree* TreeAt(size_t at) const;
  void SetTreeAt(size_t at, const RuleTree* tree);
  uint32_t Hash(std::string_view name) const;
  // The slot where the search for a name of `hash` begins.
  size_t HomeOf(uint32_t hash) const {
    return static_cast<size_t>((uint64_t{hash} * m_slotCount) >> 32);
  }
  // The slot that holds `name`, or the free slot where it would go.
  Slot* SlotOf(std::string_view name, uint32_t hash) const;
  // Makes a table of slots for `names` names and indexes the first entry of
  // each, dropping the later ones from the buffer; false when memory ran out.
  bool BuildTable(size_t names);
  // Keeps only the entries that the table holds, in a buffer of their size.
  bool KeepIndexedEntries();

  char* m_entries = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
  size_t m_entryCount = 0;  // entries read, duplicates included
  Slot* m_slots = nullptr;
  size_t m_slotCount = 0;
  size_t m_count = 0;
  size_t m_indexedBytes = 0;  // the bytes of the entries that the table holds
  uint64_t m_seed = 0;
};

#endif  // ORV_RULE_NAMES_H
