// The platform stand-in's conversion of 16-bit text to UTF-8, and its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrvFile.h"
#include "OrvPlatform.h"

namespace {

struct ConversionCase {
  const char* name;
  std::vector<WCHAR> text;  // without the terminating zero
  std::string utf8;
};

TEST(PlatformTest, ConvertsToUtf8WithTheDefaultCharacterForUnpairedSurrogates) {
  const ConversionCase cases[] = {
      {"ASCII", {'/', 'e', 't', 'c'}, "/etc"},
      {"two bytes", {0xE9}, "\xC3\xA9"},
      {"three bytes", {0x20AC}, "\xE2\x82\xAC"},
      {"surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high surrogate",
       {'a', 0xD83D, 'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", {0xDE00}, "\xEF\xBF\xBD"},
      {"high surrogate at the end", {0xD83D}, "\xEF\xBF\xBD"},
      {"empty", {}, ""},
  };
  for (const ConversionCase& c : cases) {
    std::vector<WCHAR> text = c.text;
    text.push_back(0);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(size, static_cast<int>(c.utf8.size()) + 1) << c.name;
    std::string out(static_cast<size_t>(size), 'x');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, &out[0], size, nullptr, nullptr),
              size)
        << c.name;
    EXPECT_EQ(out, c.utf8 + std::string(1, '\0')) << c.name;
  }
}

TEST(PlatformTest, RefusesSmallBuffersAndUnknownCodePages) {
  const WCHAR text[] = {0xE9, 0};
  char out[2];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 1, nullptr, 0, nullptr, nullptr), 2)
      << "an explicit length converts no terminator";
}

// The module asks for exact conversions: UTF-8 fails on what it cannot hold
// when told to, and, as on Windows, takes no flag of the other code pages.
TEST(PlatformTest, ExactConversionRefusesUnpairedSurrogates) {
  const WCHAR lone[] = {'a', 0xD83D, 0};
  const WCHAR pair[] = {0xD83D, 0xDE00, 0};
  BOOL lost = FALSE;
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, nullptr, 0, nullptr, nullptr),
      0);
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pair, -1, nullptr, 0, nullptr, nullptr),
      5);
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, pair, -1, nullptr, 0, nullptr, &lost), 0);
}

// Files are opened without waiting and stay so: a regular file whose reads
// would wait fails them instead.
TEST(PlatformTest, OpenedFilesStayNonBlocking) {
  FILE* stream = OpenRegularFile("/proc/self/status", "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0);
  fclose(stream);
}

}  // namespace
