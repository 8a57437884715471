/*
 * Checks that integer holders and counted arrays take their values from a byte stream, and what
 * they report when the stream runs out. The table-driven tests pass each row through one set of
 * checks, with the row's name in the failure message. Streams keep their position between reads,
 * so the order of reads on a shared stream decides which bytes each object gets.
 */
#include <gtest/gtest.h>

#include "RuleDataBuilder.h"
#include "ValueHolders.h"

namespace {

using fixture::Bytes;
using fixture::BytesStream;
using fixture::U16;

struct HolderCase {
  const char* name;
  Bytes bytes;
  // In bytes; CheckHolder picks the holder type from it and treats anything other than 1 or 2 as
  // 32-bit.
  size_t width;
  uint32_t value;  // after construction; 0 when the stream ends early
  bool complete;   // what Read answers on the same bytes
};

// Constructs a holder of `width` bytes from `bytes` and checks value and Read.
void CheckHolder(const HolderCase& c) {
  // Two streams over the same bytes, because construction already consumes its stream and Read
  // must start from the first byte again.
  BytesStream constructed(c.bytes);
  BytesStream read(c.bytes);
  uint32_t value = 0;
  bool complete = false;
  switch (c.width) {
    case 1: {
      value = SBasicType<unsigned char>(constructed).GetValue();
      SBasicType<unsigned char> holder(7);
      complete = holder.Read(read);
      break;
    }
    case 2: {
      value = SBasicType<unsigned short>(constructed).GetValue();
      SBasicType<unsigned short> holder(7);
      complete = holder.Read(read);
      break;
    }
    default: {
      value = SBasicType<unsigned int>(constructed).GetValue();
      SBasicType<unsigned int> holder(7);
      complete = holder.Read(read);
      break;
    }
  }
  EXPECT_EQ(value, c.value) << c.name;
  EXPECT_EQ(complete, c.complete) << c.name;
  EXPECT_EQ(StreamFailed(constructed), !c.complete) << c.name << ": the short read is noticed";
}

TEST(ValueHoldersTest, HoldersReadLittleEndianFieldsAndNoticeShortReads) {
  // Bytes holding a zero need the explicit length, since a plain literal would end at its first
  // zero. Low byte first, 02 01 gives 0x01 * 256 + 0x02 = 0x102.
  const HolderCase cases[] = {
      {"8-bit", "\x7F", 1, 0x7F, true},
      {"16-bit", "\x02\x01", 2, 0x102, true},
      {"32-bit", Bytes("\x00\x00\x01\x00", 4), 4, 65536, true},
      {"32-bit all ones", "\xFF\xFF\xFF\xFF", 4, 0xFFFFFFFF, true},
      {"32-bit from 3 bytes", Bytes("\x01\x02\x03", 3), 4, 0, false},
      {"16-bit from 1 byte", "\x01", 2, 0, false},
      {"8-bit at the end", "", 1, 0, false},
  };
  for (const HolderCase& c : cases) CheckHolder(c);
}

// A copy holds the value of its own: reading into the original afterwards,
// or into the copy through the base's Read, changes only the one read into.
TEST(ValueHoldersTest, CopiesCarryTheValueAndStayApart) {
  SBasicType<unsigned short> original(0xBEEF);
  SBasicType<unsigned short> copy(original);
  SBasicType<unsigned short> assigned(0x1234);
  assigned = original;
  BytesStream stream(U16(0x0102) + U16(0x0304));
  EXPECT_TRUE(original.Read(stream));
  // Reading through the base reference must still reach the derived Read. The stream is shared, so
  // original takes the first two bytes, 0x0102, and this read takes the next two, 0x0304.
  SObject& base = assigned;
  EXPECT_TRUE(base.Read(stream));
  EXPECT_EQ(original.GetValue(), 0x0102);
  EXPECT_EQ(copy.GetValue(), 0xBEEF);
  EXPECT_EQ(assigned.GetValue(), 0x0304);
}

TEST(ValueHoldersTest, ObjectReadReadsNothing) {
  // Adds no Read of its own, so the base's runs: it succeeds and leaves both bytes unread.
  struct Plain : SObject {};
  BytesStream stream("\x01\x02");
  Plain plain;
  EXPECT_TRUE(plain.Read(stream));
  EXPECT_EQ(stream.Consumed(), 0);
}

struct ArrayCase {
  const char* name;
  Bytes bytes;
  // The count as the stream states it, which stays 3 even when fewer values arrive.
  unsigned count;
  std::vector<unsigned> values;
  long consumed;
  bool failed;  // the stream ended inside the array
};

TEST(ValueHoldersTest, ArraysReadTheirCountThenAllValues) {
  // The count takes two bytes and each value two more, so "three" consumes 2 + 3 * 2 = 8 of its 9
  // bytes. In the last row the lone 0B is consumed but yields 0, as does the value after it.
  const ArrayCase cases[] = {
      {"empty", Bytes("\x00\x00\x07", 3), 0, {}, 2, false},
      {"three", Bytes("\x03\x00\x0A\x00\x0B\x00\x0C\x00\x09", 9), 3, {10, 11, 12}, 8, false},
      {"wildcards", Bytes("\x02\x00\x02\x01\xFF\xFF", 6), 2, {0x102, 0xFFFF}, 6, false},
      {"ends inside the values", Bytes("\x03\x00\x0A\x00\x0B", 5), 3, {10, 0, 0}, 5, true},
  };
  for (const ArrayCase& c : cases) {
    BytesStream stream(c.bytes);
    SBasicArray<unsigned short, SBasicType<unsigned short>> array(stream);
    EXPECT_EQ(array.GetCount().GetValue(), c.count) << c.name;
    if (c.count == 0) {
      EXPECT_EQ(array.GetValues(), nullptr) << c.name;
    } else {
      // Stops the test here, as the next check reads through the pointer.
      ASSERT_NE(array.GetValues(), nullptr) << c.name;
      EXPECT_EQ(std::vector<unsigned>(array.GetValues(), array.GetValues() + c.count), c.values)
          << c.name;
    }
    EXPECT_EQ(stream.Consumed(), c.consumed) << c.name;
    EXPECT_EQ(StreamFailed(stream), c.failed) << c.name;
  }
}

}  // namespace
