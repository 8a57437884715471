// Loading and named evaluation end to end: a host that knows only the public
// header loads the module's library over a temporary installation, registered
// as the platform registers it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "HostLibrary.h"
#include "ORVRuleReader.h"
#include "RuleDataBuilder.h"
#include "StderrCapture.h"
#include "TempDir.h"
#include "TestRegistry.h"

namespace {

using namespace fixture;

const std::string kReaderSource = "Src/ORVRuleReader.cpp";

// A temporary installation: rule data, rule map, and the registry values that
// name them.
class Installation {
 public:
  Installation() : m_folder(m_dir.Path("installation")), m_registry(m_folder) {
    std::filesystem::create_directories(m_folder);
  }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  const TestRegistry& Registry() const { return m_registry; }

  // Names are UTF-8, on every platform.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(std::filesystem::u8path(Path(name)), std::ios::binary) << bytes;
  }

  // A registry key with whichever of the two values are given.
  void WriteRegistry(std::optional<std::string> data, std::optional<std::string> map) const {
    m_registry.WriteRules(data, map);
  }

  // A complete installation of `data` and `map`, in files of these names.
  void Install(const Bytes& data, const std::string& map, const std::string& dataName = "rules.dat",
               const std::string& mapName = "rules.map") const {
    Write(dataName, data);
    Write(mapName, map);
    WriteRegistry(Path(dataName), Path(mapName));
  }

 private:
  TempDir m_dir;
  std::string m_folder;
  TestRegistry m_registry;
};

// A tree for each id whose value is the id itself, so a name shows its id.
Bytes IdentityTrees(std::initializer_list<unsigned> ids) {
  Bytes bytes;
  for (unsigned id : ids) bytes += Tree(id, Leaf(Num(id)));
  return bytes;
}

// The id that `name` evaluates to, or -1 when the reader answers false.
long IdOf(RuleReader* reader, const std::string& name) {
  RuleResult result = {};
  if (!reader->EvaluateRule(name.c_str(), nullptr, &result, nullptr)) return -1;
  return result.ulNumber;
}

struct MapCase {
  const char* name;
  std::string map;
  unsigned count;
  std::map<std::string, long> ids;  // -1: the name is not known
};

TEST(LoadRulesTest, RuleMapEntriesFollowTheFormattedInput) {
  const std::string longName(255, 'L');
  const std::string overlong(256, 'O');
  const MapCase cases[] = {
      {"one id, two names", "5=Alpha\n5=Beta\n", 2, {{"Alpha", 5}, {"Beta", 5}}},
      {"the first entry of a name wins", "5=Alpha\n6=Alpha\n", 1, {{"Alpha", 5}}},
      {"ids are taken modulo 65536", "-1=Alpha\n65537=Beta\n", 2, {{"Alpha", 65535}, {"Beta", 1}}},
      {"last entry without a line break", "1=Alpha\n6=Beta", 2, {{"Beta", 6}}},
      {"CR LF line ends", "1=Alpha\r\n6=Beta\r\n", 2, {{"Alpha", 1}, {"Beta", 6}}},
      {"two entries on a line", "1=Alpha 2=Beta", 2, {{"Alpha", 1}, {"Beta", 2}}},
      {"equals signs in a name", "5=Alpha=Beta\n", 1, {{"Alpha=Beta", 5}, {"Alpha", -1}}},
      {"name on the next line", "5=\n  Alpha\n", 1, {{"Alpha", 5}}},
      {"a number alone adds nothing", "1=Alpha\n7\n2=Beta\n", 2, {{"Alpha", 1}, {"Beta", 2}}},
      {"names differ by case", "1=Alpha\n2=ALPHA\n", 2, {{"Alpha", 1}, {"ALPHA", 2}}},
      {"a name of 255 bytes", "1=" + longName + "\n", 1, {{longName, 1}}},
      {"a longer name drops its entry",
       "1=" + overlong + "\n2=Beta\n",
       1,
       {{overlong, -1}, {overlong.substr(0, 255), -1}, {"Beta", 2}}},
      {"lines without an id are skipped",
       "; comment\n1=Alpha\nText 6=Gamma\n5 =Delta\n2=Beta\n",
       2,
       {{"Alpha", 1}, {"Beta", 2}, {"Gamma", -1}, {"Delta", -1}}},
      {"empty map", "", 0, {{"Alpha", -1}}},
      {"white space only", " \n\t\r\n", 0, {{"", -1}}},
  };
  for (const MapCase& c : cases) {
    Installation installation;
    installation.Install(IdentityTrees({1, 2, 5, 6, 65535}), c.map);
    HostLibrary library(RULE_LIBRARY_PATH);
    ASSERT_NE(library.Reader(), nullptr) << library.Error();
    EXPECT_EQ(library.Reader()->LoadRules(), c.count) << c.name;
    for (const auto& [name, id] : c.ids) EXPECT_EQ(IdOf(library.Reader(), name), id) << c.name;
  }
}

TEST(LoadRulesTest, NamesMatchExactly) {
  Installation installation;
  installation.Install(IdentityTrees({3}), "3=Alpha\n");
  HostLibrary library(RULE_LIBRARY_PATH);
  RuleReader* reader = library.Reader();
  ASSERT_EQ(reader->LoadRules(), 1u);
  EXPECT_EQ(IdOf(reader, "Alpha"), 3);
  for (const char* other : {"alpha", "Alpha ", "Alph", "", " Alpha"}) {
    EXPECT_EQ(IdOf(reader, other), -1) << "'" << other << "'";
  }
}

TEST(LoadRulesTest, SecondLoadReadsNothingEvenAfterTheFilesChange) {
  Installation installation;
  installation.Install(IdentityTrees({1}), "1=Alpha\n");
  HostLibrary library(RULE_LIBRARY_PATH);
  ASSERT_EQ(library.Reader()->LoadRules(), 1u);
  installation.Install(IdentityTrees({2}), "2=Alpha\n2=Beta\n", "other.dat", "other.map");
  EXPECT_EQ(library.Reader()->LoadRules(), 1u);
  EXPECT_EQ(IdOf(library.Reader(), "Alpha"), 1);
  EXPECT_EQ(IdOf(library.Reader(), "Beta"), -1);
}

TEST(LoadRulesTest, ALibraryLoadedAgainReadsTheFilesAgain) {
  Installation installation;
  installation.Install(IdentityTrees({1}), "1=Alpha\n");
  {
    HostLibrary library(RULE_LIBRARY_PATH);
    ASSERT_EQ(library.Reader()->LoadRules(), 1u);
  }
  installation.Install(IdentityTrees({2}), "2=Alpha\n2=Beta\n");
  HostLibrary again(RULE_LIBRARY_PATH);
  EXPECT_EQ(IdOf(again.Reader(), "Alpha"), -1) << "nothing is loaded before LoadRules";
  EXPECT_EQ(again.Reader()->LoadRules(), 2u);
  EXPECT_EQ(IdOf(again.Reader(), "Alpha"), 2);
}

// A thread keeps the heap that its deepest evaluations' stacks grew to, for
// its next evaluation; that holds the library no longer than its unload. A
// thread that evaluated a chain of 100 references (more than an
// evaluation's frame holds) and ends after the unload ends soundly, and a
// library loaded again starts afresh.
TEST(LoadRulesTest, ThreadsThatEvaluatedDeepRulesLetTheLibraryGo) {
  Installation installation;
  installation.Install(ReferenceChain(1, 100), "1=Alpha\n");
  std::mutex lock;
  std::condition_variable changed;
  long answeredOnThread = -1;
  bool unloaded = false;
  std::thread worker;
  {
    HostLibrary library(RULE_LIBRARY_PATH);
    ASSERT_EQ(library.Reader()->LoadRules(), 1u);
    EXPECT_EQ(IdOf(library.Reader(), "Alpha"), 100);
    worker = std::thread([&] {
      const long answer = IdOf(library.Reader(), "Alpha");
      std::unique_lock<std::mutex> held(lock);
      answeredOnThread = answer;
      changed.notify_all();
      changed.wait(held, [&] { return unloaded; });
    });
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return answeredOnThread != -1; });
  }
  {
    std::lock_guard<std::mutex> held(lock);
    unloaded = true;
  }
  changed.notify_all();
  worker.join();
  EXPECT_EQ(answeredOnThread, 100);
  installation.Install(IdentityTrees({2}), "2=Alpha\n");
  HostLibrary again(RULE_LIBRARY_PATH);
  EXPECT_EQ(again.Reader()->LoadRules(), 1u) << "the library was unloaded";
  EXPECT_EQ(IdOf(again.Reader(), "Alpha"), 2);
}

TEST(LoadRulesTest, PathsOutsideAsciiOpenWhole) {
  Installation installation;
  const std::string folder = "r\xC3\xA8gles \xE2\x82\xAC";  // "règles €"
  std::filesystem::create_directories(std::filesystem::u8path(installation.Path(folder)));
  installation.Install(IdentityTrees({4}), "4=Alpha\n",
                       folder +
                           "/donn\xC3\xA9"
                           "es.dat",
                       folder + "/carte.map");
  HostLibrary library(RULE_LIBRARY_PATH);
  StderrCapture capture;
  EXPECT_EQ(library.Reader()->LoadRules(), 1u);
  EXPECT_EQ(capture.Reports(), std::vector<std::string>());
  EXPECT_EQ(IdOf(library.Reader(), "Alpha"), 4);
}

struct FailureCase {
  const char* name;
  std::function<void(const Installation&)> breakIt;
  std::vector<std::string> reports;
};

// A pass that cannot open both files reports, reads neither, answers 0 and
// leaves the reader unloaded; once the installation is mended, it loads.
TEST(LoadRulesTest, APassWithoutBothFilesLoadsNothingAndALaterCallRetries) {
  const auto reported = [](std::initializer_list<const char*> conditions) {
    std::vector<std::string> lines;
    for (const char* condition : conditions) lines.push_back(condition + (" @ " + kReaderSource));
    return lines;
  };
  const FailureCase cases[] = {
      {"no registry", [](const Installation& i) { i.Registry().Remove(); },
       reported({"false", "false", "false", "0 != pTreeFile", "0 != pMapFile"})},
      {"no rules key", [](const Installation& i) { i.Registry().RemoveRulesKey(); },
       reported({"false", "false", "false", "0 != pTreeFile", "0 != pMapFile"})},
      {"no InstalledData value",
       [](const Installation& i) { i.WriteRegistry(std::nullopt, i.Path("rules.map")); },
       reported({"false", "0 != pTreeFile"})},
      {"no InstalledMap value: no fallback to the data path",
       [](const Installation& i) { i.WriteRegistry(i.Path("rules.dat"), std::nullopt); },
       reported({"false", "0 != pMapFile"})},
      {"no rule data file", [](const Installation& i) { std::remove(i.Path("rules.dat").c_str()); },
       reported({"0 != pTreeFile"})},
      {"no rule map file", [](const Installation& i) { std::remove(i.Path("rules.map").c_str()); },
       reported({"0 != pMapFile"})},
      // Only regular files are read: anything else is a file that cannot be opened.
      {"a directory for the rule data",
       [](const Installation& i) { i.WriteRegistry(i.Path(""), i.Path("rules.map")); },
       reported({"0 != pTreeFile"})},
      {"a directory for the rule map",
       [](const Installation& i) { i.WriteRegistry(i.Path("rules.dat"), i.Path("")); },
       reported({"0 != pMapFile"})},
  };
  // The rule data ends in a damaged record, which is reported only if read.
  const Bytes data = IdentityTrees({1}) + "\x07";
  for (const FailureCase& c : cases) {
    Installation installation;
    installation.Install(data, "1=Alpha\n");
    c.breakIt(installation);
    HostLibrary library(RULE_LIBRARY_PATH);
    StderrCapture capture;
    EXPECT_EQ(library.Reader()->LoadRules(), 0u) << c.name;
    EXPECT_EQ(capture.Reports(), c.reports) << c.name;
    EXPECT_EQ(IdOf(library.Reader(), "Alpha"), -1) << c.name;

    installation.Install(data, "1=Alpha\n");
    StderrCapture retry;
    EXPECT_EQ(library.Reader()->LoadRules(), 1u) << c.name << ": the later call loads";
    EXPECT_EQ(retry.Reports(),
              std::vector<std::string>{"rule data record 2 ends inside its fields (stopped at "
                                       "offset 11) @ Src/RuleTreeSet.cpp"})
        << c.name;
    EXPECT_EQ(IdOf(library.Reader(), "Alpha"), 1) << c.name;
  }
}

// --- Named evaluation ---------------------------------------------------------

struct Calls {
  int count = 0;
  RuleResult* lastRecord = nullptr;
  void* lastContext = nullptr;
};

void AnswerSeven(unsigned short, unsigned char, void* context, RuleResult* result) {
  auto* calls = static_cast<Calls*>(context);
  ++calls->count;
  calls->lastRecord = result;
  result->eResultType = eNumber;
  result->ulNumber = 7;
}

class NamedEvaluationTest : public testing::Test {
 protected:
  void SetUp() override {
    m_installation.Install(
        Tree(1, Binary()) + Tree(2, Leaf(Reserved(9, 0, 0))) + Tree(3, Leaf(Ref(3))) +
            Tree(4, Node(Op(0, 265), Leaf(Num(1)), Leaf(Num(2)))) + Tree(5, Leaf(Ref(2))) +
            Tree(6, Leaf(List({0x1B4, 0x42, 0x1C0, 0x7}))),
        "1=Sum\n2=Host\n3=Loop\n4=Fails\n5=HostThroughRef\n6=Identity\n9=NoTree\n");
    ASSERT_EQ(Reader()->LoadRules(), 7u);
  }
  static Bytes Binary() { return Node(Op(0, 261), Leaf(Num(40)), Leaf(Num(2))); }
  RuleReader* Reader() { return m_library.Reader(); }

  static RuleResult Pattern() {
    RuleResult record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
  }

  Installation m_installation;
  HostLibrary m_library{RULE_LIBRARY_PATH};
};

// The record is laid out as the header defines it, for hosts of either
// architecture: the kind, then one slot for the number and the list's
// address (4 bytes on 32-bit, where the number and the address are the same
// bits), then the count. A list's address reads back from that slot.
TEST_F(NamedEvaluationTest, TheRecordIsLaidOutAsTheHeaderSays) {
  const size_t slot = alignof(const unsigned short*);
  EXPECT_EQ(offsetof(RuleResult, eResultType), 0u);
  EXPECT_EQ(offsetof(RuleResult, ulNumber), slot);
  EXPECT_EQ(offsetof(RuleResult, pList), slot);
  EXPECT_EQ(offsetof(RuleResult, usCount), slot + sizeof(const unsigned short*));
  EXPECT_EQ(sizeof(RuleResult), sizeof(void*) == 4 ? 12u : 24u);

  RuleResult record = Pattern();
  ASSERT_TRUE(Reader()->EvaluateRule("Identity", nullptr, &record, nullptr));
  ASSERT_EQ(record.eResultType, eList);
  ASSERT_EQ(record.usCount, 4u);
  unsigned char bytes[sizeof record];
  std::memcpy(bytes, &record, sizeof record);
  const unsigned short* address = nullptr;
  std::memcpy(&address, bytes + slot, sizeof address);
  EXPECT_EQ(address, record.pList);
  EXPECT_EQ(std::vector<unsigned short>(address, address + 4),
            (std::vector<unsigned short>{0x1B4, 0x42, 0x1C0, 0x7}));
  if (sizeof(void*) == 4) {
    EXPECT_EQ(record.ulNumber, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address)));
  }
}

TEST_F(NamedEvaluationTest, KnownNameAnswersTrueAndKeepsTheCount) {
  RuleResult record = Pattern();
  ASSERT_TRUE(Reader()->EvaluateRule("Sum", nullptr, &record, nullptr));
  EXPECT_EQ(record.eResultType, eNumber);
  EXPECT_EQ(record.ulNumber, 42u);
  EXPECT_EQ(record.usCount, 0xA5A5) << "usCount keeps what the host put there";

  RuleResult failed = Pattern();
  ASSERT_TRUE(Reader()->EvaluateRule("Fails", nullptr, &failed, nullptr));
  EXPECT_EQ(failed.eResultType, eNumber) << "a condition that fails is the number 0";
  EXPECT_EQ(failed.ulNumber, 0u);
}

TEST_F(NamedEvaluationTest, CallbackGetsTheHostsRecordAndIsCalledAgainEachTime) {
  Calls calls;
  RuleResult record = Pattern();
  ASSERT_TRUE(Reader()->EvaluateRule("Host", &calls, &record, AnswerSeven));
  ASSERT_TRUE(Reader()->EvaluateRule("Host", &calls, &record, AnswerSeven));
  EXPECT_EQ(calls.count, 2);
  EXPECT_EQ(calls.lastRecord, &record);
  EXPECT_EQ(record.ulNumber, 7u);
}

TEST_F(NamedEvaluationTest, UnsoundEvaluationsAnswerFalseAndLeaveTheRecordAsItWas) {
  for (const char* name : {"NoTree", "Loop", "Unknown"}) {
    RuleResult record = Pattern();
    const RuleResult before = record;
    EXPECT_FALSE(Reader()->EvaluateRule(name, nullptr, &record, AnswerSeven)) << name;
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << name;
  }
  StderrCapture capture;
  RuleResult record = Pattern();
  const RuleResult before = record;
  EXPECT_FALSE(Reader()->EvaluateRule("Host", nullptr, &record, nullptr));
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  EXPECT_EQ(capture.Reports(),
            std::vector<std::string>{"0 != m_GetReservedValue @ Src/RuleTreeEvaluator.cpp"});
}

struct HostFailure {};

void Throw(unsigned short, unsigned char, void*, RuleResult*) {
  throw HostFailure();
}

// The module neither throws nor catches for the host: an exception from the
// callback reaches the host, and the host's record is as it was, also when
// the module had marked it for the host (a reserved value at the root,
// reached through a reference).
// 32-bit Windows unwinds by tables that each module keeps for itself (the
// runtime is linked into each): an exception cannot pass through Rule.dll's
// frames there, and the process ends, as docs/hosts.md says.
#if defined(_WIN32) && defined(__i386__)
#define ORV_EXCEPTIONS_CROSS_THE_MODULE 0
#else
#define ORV_EXCEPTIONS_CROSS_THE_MODULE 1
#endif

#if !ORV_EXCEPTIONS_CROSS_THE_MODULE
TEST_F(NamedEvaluationTest, AnExceptionFromTheCallbackEndsTheProcess) {
  RuleResult record = Pattern();
  EXPECT_DEATH(Reader()->EvaluateRule("Host", nullptr, &record, Throw), "");
}
#else
TEST_F(NamedEvaluationTest, AnExceptionFromTheCallbackLeavesTheRecordAsItWas) {
  for (const char* name : {"Host", "HostThroughRef"}) {
    RuleResult record = Pattern();
    const RuleResult before = record;
    EXPECT_THROW(Reader()->EvaluateRule(name, nullptr, &record, Throw), HostFailure) << name;
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << name;
    Calls calls;
    EXPECT_TRUE(Reader()->EvaluateRule(name, &calls, &record, AnswerSeven)) << name << ": again";
    EXPECT_EQ(record.ulNumber, 7u) << name;
  }
}
#endif

TEST_F(NamedEvaluationTest, BrokenPreconditionsAnswerFalse) {
  RuleResult record = Pattern();
  EXPECT_FALSE(Reader()->EvaluateRule(nullptr, nullptr, &record, nullptr));
  EXPECT_FALSE(Reader()->EvaluateRule("Sum", nullptr, nullptr, nullptr));
}

}  // namespace
