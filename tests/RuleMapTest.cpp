// The module's map reader against the C library's formatted input, which
// defines what a map means: the same names with the same ids, on this
// platform's C library, for maps of every awkward shape and random ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FormattedRuleMap.h"
#include "RuleNames.h"
#include "TempDir.h"

namespace {

using Names = std::vector<std::pair<std::string, unsigned short>>;

// `text` as a map file, opened as the loader opens one.
class MapFile {
 public:
  // Binary mode and the explicit size put the bytes of `text` on disk unchanged, so a CRLF, a lone
  // CR or an embedded NUL is what the two readers get to see.
  explicit MapFile(const std::string& text) {
    FILE* out = std::fopen(m_dir.Path("rules.map").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  FILE* Open() const { return std::fopen(m_dir.Path("rules.map").c_str(), "r"); }

 private:
  TempDir m_dir;
};

// `names` belongs to the caller and stays filled, so Count and Find can be tested on the same
// object afterwards. The stream is closed before Index runs, so the index has to come from what
// Read kept. The views that ForEach hands out are copied into strings.
Names ReadByModule(const MapFile& file, RuleNames* names) {
  FILE* stream = file.Open();
  EXPECT_TRUE(names->Read(stream));
  std::fclose(stream);
  EXPECT_TRUE(names->Index(nullptr));
  Names read;
  names->ForEach(
      [&read](std::string_view name, unsigned short id) { read.emplace_back(name, id); });
  return read;
}

Names ReadByFormattedInput(const MapFile& file) {
  FILE* stream = file.Open();
  Names read = comparison::ReadRuleMapFormatted(stream);
  std::fclose(stream);
  return read;
}

// Both readers on `text`: the same names, ids and count, and each name found.
void ExpectAgreement(const std::string& text, const std::string& label) {
  const MapFile file(text);
  RuleNames names;
  const Names expected = ReadByFormattedInput(file);
  // Compares ordered lists, so the order of the entries has to agree as well. This call also fills
  // `names`, which the checks below depend on. A mismatch ends only this map's check, and the
  // caller's loop goes on to the next one.
  ASSERT_EQ(ReadByModule(file, &names), expected) << label;
  EXPECT_EQ(names.Count(), expected.size()) << label;
  for (const auto& [name, id] : expected) {
    RuleNames::Named named{};
    ASSERT_TRUE(names.Find(name.c_str(), &named)) << label << ": " << name;
    EXPECT_EQ(named.id, id) << label << ": " << name;
    EXPECT_EQ(named.tree, nullptr);
  }
}

TEST(RuleMapTest, AgreesWithTheFormattedInputOnAwkwardMaps) {
  const std::string n255(255, 'n');
  // The '7' is at offset 65530 and its name starts at 65532, so a boundary at 65536 splits it into
  // "Acro" and "ssTheBlock".
  const std::string wide = std::string(65530, ' ') + "7=AcrossTheBlock 8=Next";
  // The NUL case passes its length, 24 bytes, because a string built from the bare literal would
  // end at the first NUL, after "1=Al".
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"plain lines", "1=Alpha\n2=Beta\n3=Gamma"},
      {"duplicates: the first wins", "1=Alpha\n2=Alpha\n3=Beta\n1=Beta\n"},
      {"CRLF and tabs", "1=Alpha\r\n\t2=Beta\r\n"},
      {"several on a line", "1=Alpha 2=Beta\t3=Gamma"},
      {"name on a later line", "4=\n\n  Delta\n5=Echo"},
      {"space before '='", "12 =Alpha\n13=Beta"},
      {"no id", "=Alpha\nx=Beta\n14=Gamma\n"},
      {"signs", "+5=Plus\n-1=Minus\n-=Bare\n- 6=Spaced\n+x=Letter\n7=Seven"},
      {"hex and octal", "0x10=Hex\n010=Octal\n"},
      {"ids beyond 16 bits", "65536=A\n65537=B\n-65537=C\n131071=D"},
      {"ids beyond int and long",
       "2147483647=A 2147483648=B 4294967297=C 9223372036854775807=D 9223372036854775808=E "
       "99999999999999999999=F -2147483649=G -9223372036854775809=H -99999999999999999999=I"},
      {"names of 255 and 256 bytes", "1=" + n255 + "\n2=" + n255 + "x\n3=After"},
      {"a NUL inside a name", std::string("1=Al\0pha\n2=\0Beta\n3=Gamma", 24)},
      {"bytes beyond ASCII", "1=Caf\xc3\xa9\n2=\xff\xfe\n3=\xa0"},
      {"control characters", "1=A\vB\f2=C\x1b\n3=\x7f"},
      {"a lone CR", "1=Alpha\rBeta\n2=Gamma"},
      {"an end-of-file byte", "1=Alpha\n\x1a\n2=Beta"},
      {"number at the end", "1=Alpha\n42"},
      {"'=' at the end", "1=Alpha\n42="},
      {"a name across the read block", wide},
  };
  for (const auto& c : cases) ExpectAgreement(c.text, c.label);
}

TEST(RuleMapTest, AgreesWithTheFormattedInputOnRandomMaps) {
  // Fragments that the entries are made of, with the separators and damage
  // that matter to the formatted input.
  const char* const kPieces[] = {"1",    "23", "65535", "99999999999", "-",    "+",
                                 "=",    "=",  "Name",  "A.b",         " ",    "\n",
                                 "\r\n", "\t", "x",     "\0",          "\xe9", "#"};
  // The fixed seed gives the same 300 maps on each run. The remainder is taken directly because
  // the standard fixes the engine's output but not that of its distributions, so a round number in
  // a failure names the same text on another platform.
  std::mt19937 random(27);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int pieces = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < pieces; ++i) {
      const char* piece = kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
      // As a C string the NUL piece looks empty and would add nothing, so its one byte is appended
      // by hand.
      text += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    ExpectAgreement(text, "round " + std::to_string(round));
  }
}

TEST(RuleMapTest, ManyNamesKeepOnlyTheirDistinctEntries) {
  std::string text;
  // From k = 20000 on the names repeat with other ids: Rule.0 comes first with id 0 and again with
  // 20000 % 700 = 400, and must keep 0.
  for (unsigned k = 0; k < 30000; ++k)
    text += std::to_string(k % 700) + "=Rule." + std::to_string(k % 20000) + "\n";
  ExpectAgreement(text, "30,000 entries of 20,000 names");
}

TEST(RuleMapTest, FindsNoNameThatNoEntryHolds) {
  const MapFile file("1=Alpha\n2=Beta\n");
  RuleNames names;
  ReadByModule(file, &names);
  const std::string overlong(300, 'A');
  // Near misses of the two entries: other case, one letter short, one too many, a trailing space,
  // and a name longer than the 255 bytes tried above.
  for (const char* name : {"", "alpha", "Alph", "Alphaa", "Beta ", overlong.c_str()}) {
    RuleNames::Named named{};
    EXPECT_FALSE(names.Find(name, &named)) << name;
  }
  // Find must also answer on an object that was neither read nor indexed.
  RuleNames unread;
  RuleNames::Named named{};
  EXPECT_FALSE(unread.Find("Alpha", &named));
}

}  // namespace
