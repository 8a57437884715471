// The string and key members that the module defines and exports.
#include <gtest/gtest.h>

#include <string>

#include "OrvColib.h"

namespace {

using Text = std::basic_string<unsigned short>;

// Widens one character at a time, which keeps the codes only for ASCII: where char is signed, a
// negative one would become a large unsigned value.
Text Wide(const char* ascii) {
  return Text(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Goes by Length and not by the first zero character, so a zero inside the content shows up in a
// comparison.
Text Content(const COrvString& string) {
  const unsigned short* chars = string;
  return Text(chars, chars + string.Length());
}

// Lets a test read the key's fields.
struct KeyFields : COrvRegKey {
  using COrvRegKey::COrvRegKey;
  using COrvRegKey::operator=;
  HKEY Handle() const { return m_hKey; }
  unsigned Flag() const { return m_bFlag; }
  int Data1() const { return m_data1; }
  int Data2() const { return m_data2; }
  Text Data() const { return Content(m_strData); }
  void SetData(int data1, int data2, const char* text) {
    m_data1 = data1;
    m_data2 = data2;
    Text wide = Wide(text);
    m_strData = wide.c_str();
  }
};

// The number stands for no opened key; the tests only compare it.
HKEY Handle(uintptr_t value) {
  return reinterpret_cast<HKEY>(value);
}

TEST(CommonExportsTest, EmptyStringsYieldOneZeroCharacter) {
  COrvString made;
  // The temporary text is gone after this declaration, so the string needs a copy of its own.
  COrvString emptied(Wide("abc").data());
  emptied.Empty();
  for (const COrvString* string : {&made, &emptied}) {
    EXPECT_EQ(string->Length(), 0u);
    EXPECT_EQ(string->IsEmpty(), 1);
    const unsigned short* text = *string;
    // Stops before the read below if the conversion gives null for an empty string.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
  }
}

TEST(CommonExportsTest, AssignmentTakesTextUpToItsFirstZeroCharacter) {
  COrvString string;
  Text abc = Wide("abc");
  string = abc.c_str();
  EXPECT_EQ(string.Length(), 3u);
  EXPECT_EQ(string.IsEmpty(), 0);
  EXPECT_EQ(Content(string), abc);
}

TEST(CommonExportsTest, CopiesEndBeforeAZeroCharacterInTheContent) {
  // a, b, zero, c, d: the content holds five characters, its text two. No
  // member makes such a string, so its third character is overwritten.
  COrvString source(Wide("abXcd").data());
  const_cast<unsigned short*>(static_cast<const unsigned short*>(source))[2] = 0;
  ASSERT_EQ(Content(source), Text({'a', 'b', 0, 'c', 'd'}));
  ASSERT_EQ(source.Length(), 5u);

  COrvString constructed(source);
  COrvString assigned;
  assigned = source;
  for (const COrvString* copy : {&constructed, &assigned}) {
    // The source reports 5 characters, but copying stops at the zero at index 2, so 2 remain.
    EXPECT_EQ(copy->Length(), 2u);
    EXPECT_EQ(Content(*copy), Wide("ab"));
  }
}

// An assignment that let go of the old text before copying would lose it here, as source and
// target are one object.
TEST(CommonExportsTest, SelfAssignmentKeepsTheText) {
  COrvString string(Wide("path").data());
  COrvString& same = string;
  string = same;
  EXPECT_EQ(Content(string), Wide("path"));
}

TEST(CommonExportsTest, KeyFromAHandleHoldsItAndAnEmptyString) {
  KeyFields key(Handle(0x1234));
  EXPECT_EQ(key.Handle(), Handle(0x1234));
  EXPECT_EQ(key.Flag(), 1u);
  EXPECT_EQ(key.Data(), Text());
}

TEST(CommonExportsTest, AssigningAHandleChangesHandleAndFlagOnly) {
  KeyFields key;
  // Values other than zero and a text that is not empty, so that a reset by the assignment would
  // show.
  key.SetData(7, 8, "data");
  key = Handle(0x42);
  EXPECT_EQ(key.Handle(), Handle(0x42));
  EXPECT_EQ(key.Flag(), 1u);
  EXPECT_EQ(key.Data1(), 7);
  EXPECT_EQ(key.Data2(), 8);
  EXPECT_EQ(key.Data(), Wide("data"));
}

TEST(CommonExportsTest, CopyAssignmentCopiesEveryField) {
  KeyFields source(Handle(0x99));
  // The fields are set apart from the handle, so each must be copied for the checks to hold; -1
  // also shows that the sign is kept.
  source.SetData(-1, 12, "text");
  KeyFields target;
  target = source;
  EXPECT_EQ(target.Handle(), Handle(0x99));
  EXPECT_EQ(target.Flag(), 1u);
  EXPECT_EQ(target.Data1(), -1);
  EXPECT_EQ(target.Data2(), 12);
  EXPECT_EQ(target.Data(), Wide("text"));
}

}  // namespace
