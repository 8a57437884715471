// Fleet files as impact reads them: both forms, the damage that each may
// hold named at its line, the adapters outside the declared domains, and
// what impact counts of two releases' answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CompiledSource.h"
#include "TempDir.h"
#include "host/Fleet.h"

namespace {

using namespace rulekit;
using compiled_source::Compile;

// The ids carry through the tests: Speed is reserved value 2 and Id is 1, so Find(2, 0) and the
// raw form 2:0 both mean Speed. The declared domains are what the out-of-domain test measures
// against.
const char kDeclarations[] =
    "reserved Speed = 2 in 10..100000\n"
    "reserved list Id = 1 in [0x1B4:*:*:*] without wildcards\n"
    "rule X = (Id matches [0x1B4:*:*:*]) + Speed\n";

// The adapters of a fleet file holding `text`, or the error that stopped
// the reading.
struct Read {
  // Adapters read before an error stay here beside it.
  std::vector<FleetAdapter> adapters;
  // Empty when the whole file was read; otherwise it starts at the colon before the line number.
  std::string error;
};
Read ReadFleet(const std::string& name, const std::string& text) {
  // Static, so the declarations are compiled once, on the first call, and serve every later one.
  static const CompiledRules compiled = Compile(kDeclarations);
  TempDir dir;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(dir.Path(name), std::ios::binary) << text;
  FleetReader reader(dir.Path(name), DeclaredValues(compiled));
  Read read;
  // Open and Next write to the same error, so a test need not know which of them found the damage.
  // Next also returns false at the plain end of the file, and only an empty error tells the two
  // apart.
  if (reader.Open(&read.error)) {
    // One object is reused for every row and copied out, so a value left over from the row before
    // would show up in the next adapter.
    FleetAdapter adapter;
    while (reader.Next(&adapter, &read.error)) read.adapters.push_back(adapter);
  }
  // From the line on: the folder is the test's own.
  if (read.error.rfind(dir.Path(name), 0) == 0) read.error.erase(0, dir.Path(name).size());
  return read;
}

TEST(FleetTest, BothFormsGiveTheSameAdapters) {
  // The comment and the blank line yield no adapter, and 2:0=100 is Speed=100 written by id and
  // index.
  const Read lines = ReadFleet("fleet.txt",
                               "# known adapters\n"
                               "a Speed=1000 Id=0x1B4:0x42:0x1:0x2\n"
                               "\n"
                               "b 2:0=100\n");
  // The empty last cell of b means that Id is not given, not that it is an empty list.
  const Read csv = ReadFleet("fleet.csv",
                             "name,Speed,Id\n"
                             "a,1000,\"0x1B4:0x42:0x1:0x2\"\n"
                             "b,100,\n");
  for (const Read* read : {&lines, &csv}) {
    ASSERT_EQ(read->error, "");
    ASSERT_EQ(read->adapters.size(), 2u);
    EXPECT_EQ(read->adapters[0].name, "a");
    EXPECT_EQ(read->adapters[0].values.Find(2, 0)->number, 1000u);
    EXPECT_EQ(read->adapters[0].values.Find(1, 0)->list,
              (std::vector<unsigned short>{0x1B4, 0x42, 0x1, 0x2}));
    EXPECT_EQ(read->adapters[1].values.Find(2, 0)->number, 100u);
    EXPECT_EQ(read->adapters[1].values.Find(1, 0), nullptr);  // not given
  }
}

TEST(FleetTest, DamageIsNamedAtItsLine) {
  const struct {
    const char* name;
    const char* text;
    const char* error;  // from the line number on
  } cases[] = {
      {"f.txt", "a Speed=1000\nb Speed\n",
       ":2: expected ID[:INDEX]=VALUE or NAME=VALUE, found 'Speed'"},
      {"f.txt", "a Speed=1000\nb Slow=4\n",
       ":2: Slow=4: 'Slow' names no reserved value of the source"},
      {"f.txt", "a Speed=fast\n", ":1: Speed=fast: expected a number"},
      {"f.txt", "a Id=100\n", ":1: Id=100: the source declares this value as a list"},
      {"f.csv", "name,Speed\na,1,2\n", ":2: a row has more cells than the header"},
      {"f.csv", "name,Speed\n\"a,1\n",
       ":2: a row has more cells than the header, or a quote left open"},
      {"f.csv", "name\n", ":1: a CSV fleet file starts with a header row"},
      {"f.csv", "name,Speed\n,100\n", ":2: an adapter without a name"},
  };
  for (const auto& c : cases) {
    const Read read = ReadFleet(c.name, c.text);
    // A prefix match: the expected text may stop early, so the shorter "more cells than the
    // header" case would also accept the longer message about an open quote.
    EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << c.text << " gave " << read.error;
  }
}

TEST(FleetTest, AdaptersOutsideTheDomainsAreNamedAndStillRead) {
  const Read read = ReadFleet("fleet.csv",
                              "name,Speed,Id\n"
                              "inside,1000,0x1B4:0x42:0x1:0x2\n"
                              "slow,7,0x1B4:0x42:0x1:0x2\n"
                              "wildcard,1000,0x1B4:0xFFFF:0x1:0x2\n");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.adapters.size(), 3u);
  EXPECT_TRUE(read.adapters[0].outside.empty());
  // 7 lies below the declared minimum of 10, yet the adapter is kept with its value.
  EXPECT_EQ(read.adapters[1].outside, std::vector<std::string>{"Speed = 7"});
  // The first group fits 0x1B4:*:*:*, but 0xFFFF counts as a wildcard, which the declaration of Id
  // excludes.
  EXPECT_EQ(read.adapters[2].outside, std::vector<std::string>{"Id = 0x1B4:0xFFFF:0x1:0x2"});
  EXPECT_EQ(read.adapters[1].values.Find(2, 0)->number, 7u);
}

TEST(FleetTest, ImpactGroupsTheChangesByOldAndNewAnswer) {
  AnswerKeys keys;
  RuleResult yes = {};
  yes.eResultType = eNumber;
  yes.ulNumber = 1;
  RuleResult big = yes;
  big.ulNumber = 9014;
  const unsigned short values[] = {0x1B4, 0x42, 0xFFFF, 0xFFFF};
  RuleResult list = {};
  list.eResultType = eList;
  list.pList = values;
  list.usCount = 4;
  EXPECT_EQ(keys.Text(keys.Key(true, yes), true), "yes");
  EXPECT_EQ(keys.Text(keys.Key(true, yes), false), "1");
  EXPECT_EQ(keys.Text(keys.Key(true, big), false), "9014 (0x2336)");
  // With false as the first argument the answer's number does not show: big still holds 9014.
  EXPECT_EQ(keys.Text(keys.Key(false, big), false), "false");
  EXPECT_EQ(keys.Text(keys.Key(true, list), false), "list of 4: 0x1b4 0x42 0xffff 0xffff");
  // Equal answers must get equal keys, since impact is handed only keys to compare.
  EXPECT_EQ(keys.Key(true, list), keys.Key(true, list));

  // Two rules over four adapters: the first changes for three of them, two
  // alike and one otherwise; the second for none.
  Impact impact({"First", "Second"});
  const uint32_t one = keys.Key(true, yes);
  const uint32_t nine = keys.Key(true, big);
  const uint32_t none = keys.Key(false, big);
  // A row is an adapter, a column a rule.
  const uint32_t before[4][2] = {{one, one}, {one, one}, {one, one}, {nine, one}};
  const uint32_t after[4][2] = {{nine, one}, {nine, one}, {one, one}, {none, one}};
  // AddOld is told neither adapter nor rule, so the order of calls alone places a key: the fifth
  // one belongs to adapter 2, rule 0. The indices given to AddNew must follow the same order.
  for (const auto& adapter : before)
    for (uint32_t key : adapter) impact.AddOld(key);
  for (size_t adapter = 0; adapter < 4; ++adapter)
    for (size_t rule = 0; rule < 2; ++rule)
      impact.AddNew(adapter, rule, after[adapter][rule], "adapter-" + std::to_string(adapter));
  EXPECT_EQ(impact.Changed(0), 3u);
  EXPECT_EQ(impact.Changed(1), 0u);
  const std::vector<ImpactGroup> groups = impact.Groups(0);
  // Adapters 0 and 1 go from 1 to 9014 and adapter 3 from 9014 to false; the larger group is
  // expected first.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(keys.Text(groups[0].before, false) + " -> " + keys.Text(groups[0].after, false),
            "1 -> 9014 (0x2336)");
  EXPECT_EQ(groups[0].names, (std::vector<std::string>{"adapter-0", "adapter-1"}));
  EXPECT_EQ(groups[1].adapters, 1u);
  EXPECT_EQ(keys.Text(groups[1].after, false), "false");
}

}  // namespace
