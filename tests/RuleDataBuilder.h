// A tiny builder of rule data bytes for tests, so that each case shows its
// bytes beside its answer, and the way back from loaded trees to bytes.
#ifndef TESTS_RULE_DATA_BUILDER_H
#define TESTS_RULE_DATA_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "RuleTree.h"
#include "TempDir.h"

class RuleTreeSet;

namespace fixture {

using Bytes = std::string;

inline Bytes U8(unsigned v) {
  return Bytes(1, static_cast<char>(v & 0xFF));
}
inline Bytes U16(unsigned v) {
  return U8(v) + U8(v >> 8);
}
inline Bytes U32(uint32_t v) {
  return U16(v & 0xFFFF) + U16(v >> 16);
}

// Token records.
inline Bytes Op(unsigned mode, unsigned opcode) {
  return U8(0) + U8(mode) + U16(opcode);
}
inline Bytes Reserved(unsigned id, unsigned tag, unsigned index) {
  return U8(1) + U16(id) + U8(tag) + U8(index);
}
inline Bytes Num(uint32_t n) {
  return U8(2) + U32(n);
}
template <typename Values>
Bytes ListOf(const Values& values) {
  Bytes b = U8(3) + U16(static_cast<unsigned>(values.size()));
  for (unsigned v : values) b += U16(v);
  return b;
}
inline Bytes List(std::initializer_list<unsigned> values) {
  return ListOf(values);
}
inline Bytes Ref(unsigned id) {
  return U8(4) + U16(id);
}

// Node records: flags, token, then the children present.
inline Bytes Leaf(const Bytes& token) {
  return U8(0) + U8(0) + token;
}
inline Bytes Node(const Bytes& token, const Bytes& left, const Bytes& right) {
  return U8(1) + U8(1) + token + left + right;
}
inline Bytes LeftOnly(const Bytes& token, const Bytes& left) {
  return U8(1) + U8(0) + token + left;
}
inline Bytes RightOnly(const Bytes& token, const Bytes& right) {
  return U8(0) + U8(1) + token + right;
}

// Rule-tree records.
inline Bytes Tree(unsigned id, const Bytes& root) {
  return U16(id) + U8(0) + root;
}
inline Bytes TreeWithValue(unsigned id, uint32_t value, const Bytes& root) {
  return U16(id) + U8(1) + U32(value) + root;
}

// A chain of `depth` nodes, each an operator whose left child is the next;
// the deepest is the number 1.
inline Bytes Chain(unsigned depth) {
  Bytes b;
  for (unsigned i = 1; i < depth; ++i) b += LeftOnly(Op(1, 274), "");
  return b + Leaf(Num(1));
}

// Rules `first` to `first + links - 1`, each 1 more than the next, the last
// 0: a chain of references that each take a frame of the evaluation. Each
// link adds a lazy or that its left value 1 decides, so that no link is
// small enough to be copied in place of its reference when it is loaded.
inline Bytes ReferenceChain(unsigned first, unsigned links) {
  const Bytes one = Node(Op(1, 280), Leaf(Num(1)), Leaf(Num(0)));
  Bytes rules;
  for (unsigned id = first; id < first + links; ++id) {
    rules += Tree(id, Node(Op(0, 261), Leaf(Ref(id + 1)), one));
  }
  return rules + Tree(first + links, Leaf(Num(0)));
}

// Rules 1 to `count`, each adding rule n + 1 to itself, the last the number
// 1: 2^count references, work that grows without end in `count`.
inline Bytes SharedReferenceChain(unsigned count) {
  Bytes rules;
  for (unsigned id = 1; id < count; ++id) {
    rules += Tree(id, Node(Op(0, 261), Leaf(Ref(id + 1)), Leaf(Ref(id + 1))));
  }
  return rules + Tree(count, Leaf(Num(1)));
}

// A stream over `bytes`, positioned at the start; the caller closes it.
inline FILE* StreamOf(const Bytes& bytes) {
  FILE* stream = TemporaryStream();
  if (stream == nullptr) return nullptr;
  fwrite(bytes.data(), 1, bytes.size(), stream);
  rewind(stream);
  return stream;
}

// `bytes` as the value holders and tokens read them, from a file of their
// own that goes with the object.
class BytesStream {
 public:
  explicit BytesStream(const Bytes& bytes) : m_file(StreamOf(bytes)), m_stream(m_file) {}
  ~BytesStream() { fclose(m_file); }
  BytesStream(const BytesStream&) = delete;
  BytesStream& operator=(const BytesStream&) = delete;

  operator RuleDataStream&() { return m_stream; }
  operator const RuleDataStream&() const { return m_stream; }
  // The bytes that the reading has used.
  long Consumed() const { return m_stream.Offset(); }

 private:
  FILE* m_file;
  RuleDataStream m_stream;
};

// Keeps `set` for the life of the process, as the module keeps its loaded
// rules (they are never destroyed); answers it. Null is ignored.
RuleTreeSet* KeepForever(RuleTreeSet* set);

// A set read from `bytes`, kept forever.
RuleTreeSet* LoadForever(const Bytes& bytes);

// The bytes of a decoded node's token (a reserved value's tag written as 0).
Bytes Serialize(const TreeNode& node);

// A loaded tree's program, one instruction after another:
// "reserved 2.0, add 2 >, return 0", where ">" marks an instruction that
// writes into its unit's destination, a number that stands for operators
// folded into it says how many steps it takes ("number 3 steps 1"), and a
// reference names its rule and whether the load found its tree ("ref 7 found").
std::string Listing(const RuleTree& tree);

// The listing of the tree of `id` in `set`, or "none".
std::string ListingOf(const RuleTreeSet& set, unsigned id);

// The listing of the tree of `id` in the rule data `bytes`, loaded as a set
// of its own.
std::string ListingOf(const Bytes& bytes, unsigned id);

}  // namespace fixture

#endif  // TESTS_RULE_DATA_BUILDER_H
