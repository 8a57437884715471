// The registry file of the common library's stand-in, and its key class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "AllocationHook.h"
#include "OrvColib.h"
#include "RegistryFile.h"
#include "TempDir.h"

namespace {

using registry::WideText;

// Widens each char on its own and decodes nothing, so it is right for ASCII only: the two bytes of
// an e-acute would come out as two units.
WideText Wide(const std::string& utf8Ascii) {
  return WideText(utf8Ascii.begin(), utf8Ascii.end());
}

// Puts the FF FE byte order mark first, then each char as a low byte and a zero high byte, so "A"
// gives FF FE 41 00. The zero is appended as a char because an empty literal would add nothing.
std::string Utf16le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

const char kKey[] = "SOFTWARE\\Maker\\Product";

// The string value `name` of the key, or "<none>" / "<not a string>".
std::string ValueOf(const std::string& file, const std::string& name, const char* key = kKey) {
  registry::Values values;
  // A missing key gets its own result, so a case can tell it from a key that exists without the
  // value.
  if (!registry::FindKey(file, Wide(key), &values)) return "<no key>";
  // The map is searched by folded name, which is how "INSTALLEDDATA" finds a value written as
  // "InstalledData".
  auto found = values.find(registry::FoldCase(Wide(name)));
  if (found == values.end()) return "<none>";
  if (!found->second.isString) return "<not a string>";
  std::string text;
  // Units beyond ASCII show as '?', so this helper can't check them; the UTF-16 test reads the map
  // directly.
  for (unsigned short c : found->second.text) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

struct ValueCase {
  const char* name;
  std::string file;
  std::string valueName;
  std::string expected;
};

// Each backslash is escaped once for C++ and once for the export format: the path case has
// C:\\rules.dat in the file and must read back as C:\rules.dat.
TEST(RegistryFileTest, ReadsTheEditorsExportFormat) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product]\r\n";
  const ValueCase cases[] = {
      {"plain value", header + key + "\"Path\"=\"C:\\\\rules.dat\"\r\n", "Path", "C:\\rules.dat"},
      {"escaped quote", header + key + "\"Q\"=\"say \\\"hi\\\"\"\n", "Q", "say \"hi\""},
      {"value names ignore case", header + key + "\"InstalledData\"=\"x\"\n", "INSTALLEDDATA", "x"},
      {"key names ignore case",
       header + "[hkey_local_machine\\software\\MAKER\\product]\n\"A\"=\"1\"\n", "A", "1"},
      {"default value", header + key + "@=\"default\"\n", "", "default"},
      {"dword exists but is no string", header + key + "\"N\"=dword:00000001\n", "N",
       "<not a string>"},
      {"hex exists but is no string", header + key + "\"H\"=hex(2):41,00,00,00\n", "H",
       "<not a string>"},
      {"comment lines", header + "; a comment\n" + key + "; \"A\"=\"no\"\n\"A\"=\"yes\"\n", "A",
       "yes"},
      {"LF line ends and REGEDIT4", "REGEDIT4\n\n" + key + "\"A\"=\"b\"\n", "A", "b"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF" + header + key + "\"A\"=\"b\"\n", "A", "b"},
      {"UTF-16LE", Utf16le(header + key + "\"A\"=\"wide\"\r\n"), "A", "wide"},
      {"later value wins", header + key + "\"A\"=\"1\"\n\"A\"=\"2\"\n", "A", "2"},
      {"values of another key",
       header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"A\"=\"1\"\n" + key + "\"B\"=\"2\"\n", "A",
       "<none>"},
      {"a line that fits nothing is ignored", header + key + "garbage\n\"A\"=\"1\" \n", "A", "1"},
      {"an unclosed value is ignored", header + key + "\"A\"=\"open\n", "A", "<none>"},
      {"an unclosed name is ignored", header + key + "\"A=\"x\"\n", "A", "<none>"},
      {"a value deleted", header + key + "\"A\"=\"1\"\n\"A\"=-\n", "A", "<none>"},
      {"a key line without its bracket ends the key",
       header + key + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"A\"=\"1\"\n", "A", "<none>"},
      {"no header", key + "\"A\"=\"1\"\n", "A", "<no key>"},
      {"missing key", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker]\n", "A", "<no key>"},
      {"other root", header + "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Product]\n\"A\"=\"1\"\n", "A",
       "<no key>"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(ValueOf(c.file, c.valueName), c.expected) << c.name;
}

TEST(RegistryFileTest, KeyAboveAListedKeyExists) {
  const std::string file =
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product\\Sub]\n\"A\"=\"1\"\n";
  // A listed subkey implies its parents, which exist but hold no values of their own. The match
  // goes by whole path components, so "SOFTWARE\Mak" is no key although the listed path starts
  // with those characters.
  EXPECT_EQ(ValueOf(file, "A", "SOFTWARE\\Maker"), "<none>");
  EXPECT_EQ(ValueOf(file, "A", "SOFTWARE\\Mak"), "<no key>");
}

TEST(RegistryFileTest, NonAsciiValuesDecodeToUtf16) {
  // e-acute, a four-byte emoji, a stray byte, an overlong slash, an encoded surrogate.
  const std::string file =
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"="
      "\"\xC3\xA9\xF0\x9F\x98\x80\xFF\xC0\xAF\xED\xA0\x80\"\n";
  registry::Values values;
  ASSERT_TRUE(registry::FindKey(file, Wide("K"), &values));
  // C3 A9 gives 00E9 and the four-byte emoji gives the pair D83D DE00. The six bytes left (FF, C0
  // AF, ED A0 80) are each replaced by one FFFD, not one per bad sequence. The lookup uses the
  // folded, lower-case name.
  EXPECT_EQ(values[Wide("a")].text,
            WideText({0xE9, 0xD83D, 0xDE00, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
}

// Points ORV_REGISTRY at a file in the test's own directory. SetUp doesn't create that file, so
// until WriteRegistry runs a test sees a registry that is missing.
class RegistryKeyTest : public testing::Test {
 protected:
  void SetUp() override { setenv("ORV_REGISTRY", m_dir.Path("registry.reg").c_str(), 1); }
  void TearDown() override { unsetenv("ORV_REGISTRY"); }

  void WriteRegistry(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // a key is opened. Opening truncates, so each call replaces the whole registry, and binary
    // mode keeps UTF-16 and line ends as given.
    std::ofstream(m_dir.Path("registry.reg"), std::ios::binary) << text;
  }

  static COrvString String(const char* ascii) {
    WideText text = Wide(ascii);
    return COrvString(text.data());
  }

  TempDir m_dir;
};

TEST_F(RegistryKeyTest, OpenReadsTheFileEveryTime) {
  // This must come before the first WriteRegistry, while there is no file.
  COrvRegKey missingFile;
  EXPECT_FALSE(missingFile.Open(HKEY_LOCAL_MACHINE, String(kKey), true));

  WriteRegistry(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product]\n\"A\"=\"one\"\n"
      "\"N\"=dword:1\n");
  COrvRegKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, String(kKey), true));
  // A marker that shows whether a failed read touches its output: N exists but is a dword, and B
  // doesn't exist.
  COrvString value = String("kept");
  EXPECT_FALSE(key.GetValue(String("N"), value));
  EXPECT_FALSE(key.GetValue(String("B"), value));
  EXPECT_EQ(WideText(static_cast<const unsigned short*>(value)), Wide("kept"))
      << "a failed read leaves the value alone";
  ASSERT_TRUE(key.GetValue(String("a"), value));
  EXPECT_EQ(WideText(static_cast<const unsigned short*>(value)), Wide("one"));

  // The same path now holds another value, so a second key that still read "one" would show that
  // the contents were kept from the first opening.
  WriteRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product]\n\"A\"=\"two\"\n");
  COrvRegKey again;
  ASSERT_TRUE(again.Open(HKEY_LOCAL_MACHINE, String(kKey), true));
  ASSERT_TRUE(again.GetValue(String("A"), value));
  EXPECT_EQ(WideText(static_cast<const unsigned short*>(value)), Wide("two"));

  // The path is listed under the local machine root only, so the root has to take part in the
  // match.
  COrvRegKey otherRoot;
  EXPECT_FALSE(otherRoot.Open(HKEY_CURRENT_USER, String(kKey), true));
  COrvRegKey notOpen;
  EXPECT_FALSE(notOpen.GetValue(String("A"), value));
}

TEST_F(RegistryKeyTest, CopiedKeyOutlivingItsSourceFindsNothing) {
  WriteRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product]\n\"A\"=\"one\"\n");
  COrvRegKey copy;
  {
    COrvRegKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, String(kKey), true));
    copy = key;
  }
  COrvString value;
  EXPECT_FALSE(copy.GetValue(String("A"), value));
}

// Reading a registry file costs a small multiple of its size, however its
// bytes are laid out: many short lines, one long line of NULs, UTF-16.
TEST_F(RegistryKeyTest, OpeningCostsAtMostThreeTimesTheFile) {
  const std::string key =
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product]\n\"A\"=\"one\"\n";
  // The key comes first in every case, so Open succeeds whatever filler follows. The UTF-16 case
  // has half as many characters at two bytes each, which makes all three files about 8 MiB and the
  // limit about 24 MiB.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"8 MB of line breaks", key + std::string(8u << 20, '\n')},
      {"8 MB of NULs", key + std::string(8u << 20, '\0')},
      {"UTF-16 line breaks", Utf16le(key + std::string(4u << 20, '\n'))},
  };
  for (const auto& c : cases) {
    WriteRegistry(c.bytes);
    // The reset comes after the file is written, so writing it isn't charged to Open. The case
    // strings are live already, and subtracting the baseline takes them out of the peak.
    allocation::ResetPeak();
    const size_t before = allocation::LiveBytes();
    COrvRegKey opened;
    EXPECT_TRUE(opened.Open(HKEY_LOCAL_MACHINE, String(kKey), true)) << c.name;
    EXPECT_LE(allocation::PeakBytes() - before, 3 * c.bytes.size()) << c.name;
  }
}

}  // namespace
