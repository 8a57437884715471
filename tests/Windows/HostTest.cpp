// Rule.dll as a Windows host sees it: LoadLibrary, GetProcAddress by name and
// by ordinal, FreeLibrary; the exported string and key members reached by
// their ordinals alone.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "ORVRuleReader.h"
#include "OrvColib.h"

namespace {

using Text = std::basic_string<unsigned short>;

// The exported members called as the compiler calls a member: on 32-bit x86
// with the object in ECX (thiscall), on x64 as a hidden first argument.
#if defined(__i386__)
#define MEMBER __attribute__((thiscall))
// GCC warns that the convention is a member's, which is the point here.
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define MEMBER
#endif

// The library, loaded for the life of the object.
class Library {
 public:
  Library() : m_module(LoadLibraryA(RULE_LIBRARY_PATH)) {}
  ~Library() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE Module() const { return m_module; }
  // The address that the export table gives for `ordinal`, forwarders followed.
  void* Address(WORD ordinal) const {
    return reinterpret_cast<void*>(GetProcAddress(m_module, MAKEINTRESOURCEA(ordinal)));
  }
  template <typename Function>
  Function ByOrdinal(WORD ordinal) const {
    return reinterpret_cast<Function>(Address(ordinal));
  }
  RuleReader* Reader() const {
    auto getRuleReader = reinterpret_cast<RuleReader* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "GetRuleReader")));
    return getRuleReader != nullptr ? getRuleReader() : nullptr;
  }

 private:
  HMODULE m_module;
};

TEST(WindowsHostTest, GetRuleReaderByNameIsOrdinalOneAndAnswersOneReader) {
  Library library;
  ASSERT_NE(library.Module(), nullptr) << "error " << GetLastError();
  auto byOrdinal = library.ByOrdinal<RuleReader* (*)()>(1);
  ASSERT_NE(byOrdinal, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(byOrdinal),
            reinterpret_cast<void*>(GetProcAddress(library.Module(), "GetRuleReader")));
  RuleReader* reader = library.Reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(byOrdinal(), reader);
  EXPECT_EQ(library.Reader(), reader);
  EXPECT_EQ(library.Address(15), nullptr) << "nothing past ordinal 14";
}

TEST(WindowsHostTest, FreeLibraryUnloadsAndALaterLoadStartsAfresh) {
  {
    Library library;
    ASSERT_NE(library.Reader(), nullptr);
    EXPECT_NE(GetModuleHandleA("Rule.dll"), nullptr);
  }
  EXPECT_EQ(GetModuleHandleA("Rule.dll"), nullptr) << "something pins the library in memory";
  Library again;
  ASSERT_NE(again.Reader(), nullptr);
  RuleResult record{};
  EXPECT_FALSE(again.Reader()->EvaluateRule("Alpha", nullptr, &record, nullptr));
}

// The members at their ordinals; `self` is the object.
struct StringMembers {
  explicit StringMembers(const Library& l)
      : copy(l.ByOrdinal<void(MEMBER*)(void*, const void*)>(3)),
        construct(l.ByOrdinal<void(MEMBER*)(void*)>(4)),
        destroy(l.ByOrdinal<void(MEMBER*)(void*)>(5)),
        copyAssign(l.ByOrdinal<void*(MEMBER*)(void*, const void*)>(8)),
        assignText(l.ByOrdinal<void*(MEMBER*)(void*, const unsigned short*)>(9)),
        text(l.ByOrdinal<const unsigned short*(MEMBER*)(const void*)>(10)),
        empty(l.ByOrdinal<void(MEMBER*)(void*)>(12)),
        isEmpty(l.ByOrdinal<int(MEMBER*)(const void*)>(13)),
        length(l.ByOrdinal<unsigned(MEMBER*)(const void*)>(14)) {}
  void(MEMBER* copy)(void*, const void*);
  void(MEMBER* construct)(void*);
  void(MEMBER* destroy)(void*);
  void*(MEMBER* copyAssign)(void*, const void*);
  void*(MEMBER* assignText)(void*, const unsigned short*);
  const unsigned short*(MEMBER* text)(const void*);
  void(MEMBER* empty)(void*);
  int(MEMBER* isEmpty)(const void*);
  unsigned(MEMBER* length)(const void*);
};

TEST(WindowsHostTest, StringMembersByOrdinal) {
  Library library;
  const StringMembers m(library);
  alignas(COrvString) unsigned char a[sizeof(COrvString)];
  alignas(COrvString) unsigned char b[sizeof(COrvString)];
  m.construct(a);
  EXPECT_EQ(m.length(a), 0u);
  EXPECT_EQ(m.isEmpty(a), 1);
  ASSERT_NE(m.text(a), nullptr);
  EXPECT_EQ(m.text(a)[0], 0);

  const unsigned short withZero[] = {'a', 'b', 0, 'c', 'd', 0};
  EXPECT_EQ(m.assignText(a, withZero), a);
  EXPECT_EQ(m.length(a), 2u) << "assignment takes the text up to its first zero";
  const unsigned short abc[] = {'a', 'b', 'c', 0};
  m.assignText(a, abc);
  m.copy(b, a);
  EXPECT_EQ(Text(m.text(b)), Text(abc));
  m.empty(b);
  EXPECT_EQ(m.isEmpty(b), 1);
  EXPECT_EQ(m.copyAssign(b, a), b);
  EXPECT_EQ(m.length(b), 3u);
  m.destroy(b);
  m.destroy(a);
}

// Lets the test read a key's fields.
struct KeyFields : COrvRegKey {
  HKEY Handle() const { return m_hKey; }
  unsigned Flag() const { return m_bFlag; }
  int Data1() const { return m_data1; }
  const void* Data() const { return &m_strData; }
};

TEST(WindowsHostTest, KeyMembersAndVirtualTableByOrdinal) {
  Library library;
  const StringMembers strings(library);
  auto fromHandle = library.ByOrdinal<void(MEMBER*)(void*, HKEY)>(2);
  auto copyAssign = library.ByOrdinal<void*(MEMBER*)(void*, const void*)>(6);
  auto assignHandle = library.ByOrdinal<void*(MEMBER*)(void*, HKEY)>(7);
  auto* table = static_cast<void* const*>(library.Address(11));
  ASSERT_TRUE(fromHandle && copyAssign && assignHandle && table);

  // Keys made on the heap, as a host would, and deleted through the table.
  void* a = ::operator new(sizeof(COrvRegKey));
  void* b = ::operator new(sizeof(COrvRegKey));
  fromHandle(a, HKEY_CURRENT_USER);
  fromHandle(b, HKEY_CLASSES_ROOT);
  const auto* keyA = static_cast<KeyFields*>(static_cast<COrvRegKey*>(a));
  EXPECT_EQ(keyA->Handle(), HKEY_CURRENT_USER);
  EXPECT_EQ(keyA->Flag(), 1u);
  EXPECT_EQ(Text(strings.text(keyA->Data())), Text());
  // The object's table pointer points past the table's offset and type slots.
  EXPECT_EQ(*static_cast<void* const* const*>(a), table + 2);

  EXPECT_EQ(assignHandle(a, HKEY_USERS), a);
  EXPECT_EQ(keyA->Handle(), HKEY_USERS);
  EXPECT_EQ(copyAssign(a, b), a);
  EXPECT_EQ(keyA->Handle(), HKEY_CLASSES_ROOT);
  delete static_cast<COrvRegKey*>(a);
  delete static_cast<COrvRegKey*>(b);
}

}  // namespace
