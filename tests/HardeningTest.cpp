// Faults from outside: allocations that fail, streams that fail, small stacks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "AllocationHook.h"
#include "ORVRuleReaderImpl.h"
#include "ReportCapture.h"
#include "RuleDataArena.h"
#include "RuleDataBuilder.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"
#include "SampleRegistry.h"
#include "TempDir.h"
#include "model/RuleBinary.h"

namespace {

using namespace fixture;

Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The sample adapter's answers, as the sample host gives them.
void SampleAdapter(unsigned short id, unsigned char, void*, RuleResult* result) {
  static const unsigned short identity[4] = {0x1B4, 0x42, 0x1C0, 0x7};
  if (id == 1) {
    result->eResultType = eList;
    result->pList = identity;
    result->usCount = 4;
    return;
  }
  const unsigned int numbers[] = {0, 0, 10000, 0x30, 0x00020001, 2};
  result->eResultType = eNumber;
  result->ulNumber = id < 6 ? numbers[id] : 0;
}

// name -> number (a list: one million and its count; its address differs
// from load to load), or -1 when the reader answers false.
std::map<std::string, long> EvaluateAll(RuleReader& reader, const std::vector<std::string>& names) {
  std::map<std::string, long> answers;
  for (const std::string& name : names) {
    RuleResult result = {};
    if (!reader.EvaluateRule(name.c_str(), nullptr, &result, &SampleAdapter)) {
      answers[name] = -1;
    } else {
      answers[name] = result.eResultType == eList ? 1000000 + result.usCount : result.ulNumber;
    }
  }
  return answers;
}

const std::vector<std::string> kSampleNames = {
    "IsServerAdapter",     "IsSupportedAdapter",  "JumboFrameSize",
    "NeedsFirmwareUpdate", "OffloadLevel",        "ReceiveQueues",
    "SupportedIdentities", "SupportsJumboFrames", "SupportsSegmentationOffload"};

// The sample installation behind ORV_REGISTRY, and a fresh rule tree set for
// each load.
class SampleInstallation : public testing::Test {
 protected:
  void SetUp() override {
    WriteSampleRegistry(m_dir.Path("registry.reg"));
    setenv("ORV_REGISTRY", m_dir.Path("registry.reg").c_str(), 1);
    m_saved = RuleTreeSet::ReplaceInstanceForTesting(nullptr);
  }
  void TearDown() override {
    KeepForever(RuleTreeSet::ReplaceInstanceForTesting(m_saved));
    unsetenv("ORV_REGISTRY");
  }
  // Sets of earlier loads stay allocated, as the module's own do.
  static void FreshSet() { KeepForever(RuleTreeSet::ReplaceInstanceForTesting(nullptr)); }

  TempDir m_dir;
  RuleTreeSet* m_saved = nullptr;
};

// The answers of `names`, into storage made before: nothing of the test
// allocates while allocations are being failed.
void EvaluateInto(RuleReader& reader, const std::vector<std::string>& names,
                  std::vector<long>* answers) {
  for (size_t i = 0; i < names.size(); ++i) {
    RuleResult result = {};
    if (!reader.EvaluateRule(names[i].c_str(), nullptr, &result, &SampleAdapter)) {
      (*answers)[i] = -1;
    } else {
      (*answers)[i] = result.eResultType == eList ? 1000000 + result.usCount : result.ulNumber;
    }
  }
}

// Counts reports without allocating, and notes whether the map's memory
// ran out.
int g_reports = 0;
bool g_mapOutOfMemory = false;
void CountReport(const char* condition, const char*, int) {
  ++g_reports;
  if (std::strcmp(condition, "rule map file could not be stored (out of memory)") == 0) {
    g_mapOutOfMemory = true;
  }
}

// Every allocation of a full load and evaluation, failed in turn: nothing
// crashes, the failure of an object of the rule data is reported, and the
// reader is either loaded with answers that are right or false, or not
// loaded and able to load on a later call.
TEST_F(SampleInstallation, EveryFailedAllocationLeavesTheReaderConsistent) {
  ORVRuleReader reference;
  ASSERT_EQ(reference.LoadRules(), kSampleNames.size());
  const std::map<std::string, long> answers = EvaluateAll(reference, kSampleNames);

  std::vector<long> got(kSampleNames.size());
  FreshSet();
  allocation::FailNthOfAll(0);
  {
    ORVRuleReader counted;
    counted.LoadRules();
    EvaluateInto(counted, kSampleNames, &got);
  }
  const size_t allocations = allocation::Count();
  allocation::Disarm();
  ASSERT_GT(allocations, 50u);

  const ReportHook before = SetReportHook(&CountReport);
  for (size_t n = 1; n <= allocations; ++n) {
    FreshSet();
    ORVRuleReader reader;
    g_reports = 0;
    allocation::FailNthOfAll(n);
    const unsigned int count = reader.LoadRules();
    EvaluateInto(reader, kSampleNames, &got);
    const allocation::Kind failed = allocation::FailedKind();
    allocation::Disarm();
    // A failure that left the load whole and every answer right was one of
    // those that only speed evaluation up (copies of small programs in
    // place of references): the load goes on without it, unreported.
    bool whole = count == kSampleNames.size();
    for (size_t i = 0; i < kSampleNames.size(); ++i) {
      whole = whole && got[i] == answers.at(kSampleNames[i]);
    }
    if (failed != allocation::Kind::kNone && !whole) {
      EXPECT_GT(g_reports, 0) << "allocation " << n << " failed unreported";
    }
    if (count == 0) {
      ASSERT_EQ(reader.LoadRules(), kSampleNames.size()) << "allocation " << n << ": no retry";
      EvaluateInto(reader, kSampleNames, &got);
    }
    for (size_t i = 0; i < kSampleNames.size(); ++i) {
      EXPECT_TRUE(got[i] == answers.at(kSampleNames[i]) || got[i] == -1)
          << "allocation " << n << " " << kSampleNames[i];
    }
  }
  SetReportHook(before);
  EXPECT_TRUE(g_mapOutOfMemory) << "the map's names ran out of memory, reported as such";
}

// A pass that does not end loaded leaves nothing behind: no rule tree set, the
// arena as it was, and a later call reads the files afresh (here, another
// installation put in place after the failure, whose answers differ).
TEST_F(SampleInstallation, EveryFailedPassLeavesNothingBehind) {
  const std::string otherData = m_dir.Path("other.dat");
  const std::string otherMap = m_dir.Path("other.map");
  std::ofstream(otherData, std::ios::binary) << Tree(1, Leaf(Num(77)));
  std::ofstream(otherMap) << "1=IsServerAdapter\n";
  const std::string otherRegistry = m_dir.Path("other.reg");
  std::ofstream(otherRegistry)
      << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\n"
         "\"InstalledData\"=\""
      << otherData << "\"\n\"InstalledMap\"=\"" << otherMap << "\"\n";
  const std::string sampleRegistry = m_dir.Path("registry.reg");

  FreshSet();
  allocation::FailNthOfAll(0);
  {
    ORVRuleReader counted;
    counted.LoadRules();
  }
  const size_t allocations = allocation::Count();
  allocation::Disarm();
  ASSERT_GT(allocations, 50u);

  const ReportHook before = SetReportHook(&CountReport);
  size_t failedPasses = 0;
  for (size_t n = 1; n <= allocations; ++n) {
    FreshSet();
    setenv("ORV_REGISTRY", sampleRegistry.c_str(), 1);
    ORVRuleReader reader;
    const size_t reserved = RuleDataArena::BytesReserved();
    allocation::FailNthOfAll(n);
    const unsigned int count = reader.LoadRules();
    allocation::Disarm();
    if (count != 0) continue;
    ++failedPasses;
    EXPECT_FALSE(RuleTreeSet::Exists()) << "allocation " << n;
    EXPECT_EQ(RuleDataArena::BytesReserved(), reserved) << "allocation " << n;
    setenv("ORV_REGISTRY", otherRegistry.c_str(), 1);
    ASSERT_EQ(reader.LoadRules(), 1u) << "allocation " << n;
    RuleResult result = {};
    ASSERT_TRUE(reader.EvaluateRule("IsServerAdapter", nullptr, &result, &SampleAdapter));
    EXPECT_EQ(result.ulNumber, 77u) << "allocation " << n << ": the retry read the new files";
  }
  SetReportHook(before);
  setenv("ORV_REGISTRY", sampleRegistry.c_str(), 1);
  EXPECT_GT(failedPasses, 10u);
}

// Changes a file at the n-th allocation of rule data, that is while the
// loading pass reads the rule data file, after it has looked at both files.
struct FileChange {
  std::string path;
  size_t atAllocation;
  void (*change)(const std::string& path);
  size_t allocations = 0;
};
FileChange* g_change = nullptr;
bool ChangeFileNow() {
  if (++g_change->allocations == g_change->atAllocation) g_change->change(g_change->path);
  return false;
}

// Writes `bytes` at the file's start, in place: the same size, other content.
void Overwrite(const std::string& path, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(0);
  file << bytes;
}

// The file's times as they were written long ago, as `cp -p`, `rsync -t`
// and `tar` put them back.
constexpr struct timespec kLongAgo[2] = {{1000000000, 0}, {1000000000, 0}};
void PutTimeBack(const std::string& path) {
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), kLongAgo, 0), 0);
}

// A rule data or map file cut, grown or rewritten while LoadRules reads
// them, also with its modification time put back, fails the pass with a
// report naming the file, wherever a cut falls;
// the next call reads what the files hold then.
TEST_F(SampleInstallation, AFileChangedWhileItIsReadFailsThePass) {
  const std::string data = m_dir.Path("changed.dat");
  const std::string map = m_dir.Path("changed.map");
  const std::string registry = m_dir.Path("changed.reg");
  std::ofstream(registry)
      << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\n"
         "\"InstalledData\"=\""
      << data << "\"\n\"InstalledMap\"=\"" << map << "\"\n";
  setenv("ORV_REGISTRY", registry.c_str(), 1);
  Bytes records;  // 20,000 records of 10 bytes, far more than one buffer of the reader
  for (unsigned id = 1; id <= 20000; ++id) records += Tree(id, Leaf(Num(id)));
  const std::string names = "1=First\n20000=Last\n";
  const char* const dataChanged =
      "rule data file changed while it was read @ Src/ORVRuleReader.cpp";
  const char* const mapChanged = "rule map file changed while it was read @ Src/ORVRuleReader.cpp";
  const struct {
    const char* name;
    bool inMap;
    void (*change)(const std::string& path);
    const char* report;
  } cases[] = {
      {"data cut inside a record", false,
       [](const std::string& path) { truncate(path.c_str(), 150005); }, dataChanged},
      {"data cut between two records", false,
       [](const std::string& path) { truncate(path.c_str(), 150000); }, dataChanged},
      {"data grown", false,
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << Tree(7, Leaf(Num(7)));
       },
       dataChanged},
      {"data rewritten", false,
       [](const std::string& path) { Overwrite(path, Tree(9, Leaf(Num(9)))); }, dataChanged},
      {"data rewritten, its time put back", false,
       [](const std::string& path) {
         Overwrite(path, Tree(9, Leaf(Num(9))));
         PutTimeBack(path);
       },
       dataChanged},
      {"map cut", true, [](const std::string& path) { truncate(path.c_str(), 8); }, mapChanged},
      {"map grown", true,
       [](const std::string& path) { std::ofstream(path, std::ios::app) << "7=Seven\n"; },
       mapChanged},
      {"map rewritten", true, [](const std::string& path) { Overwrite(path, "2=Other"); },
       mapChanged},
      {"map rewritten, its time put back", true,
       [](const std::string& path) {
         Overwrite(path, "2=Other");
         PutTimeBack(path);
       },
       mapChanged},
  };
  for (const auto& c : cases) {
    FreshSet();
    std::ofstream(data, std::ios::binary) << records;
    std::ofstream(map) << names;
    // Both written long ago, so that a change now is seen whatever the
    // clock's grain.
    PutTimeBack(data);
    PutTimeBack(map);
    FileChange change{c.inMap ? map : data, 1000, c.change};
    g_change = &change;
    RuleDataArena::SetFailureHook(&ChangeFileNow);
    ReportCapture reports;
    ORVRuleReader reader;
    EXPECT_EQ(reader.LoadRules(), 0u) << c.name;
    RuleDataArena::SetFailureHook(nullptr);
    g_change = nullptr;
    EXPECT_FALSE(RuleTreeSet::Exists()) << c.name;
    const std::vector<std::string> lines = reports.Lines();
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.report) << c.name;
    EXPECT_NE(reader.LoadRules(), 0u) << c.name << ": the next call reads afresh";
  }
  setenv("ORV_REGISTRY", m_dir.Path("registry.reg").c_str(), 1);
}

// A stream whose reads fail, not end, at a given offset.
struct FailingStream {
  Bytes bytes;
  size_t failAt;
  size_t position = 0;

  static ssize_t Read(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<FailingStream*>(cookie);
    if (stream->position >= stream->failAt) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, stream->failAt - stream->position);
    std::copy_n(stream->bytes.data() + stream->position, n, buffer);
    stream->position += n;
    return static_cast<ssize_t>(n);
  }

  FILE* Open() {
    cookie_io_functions_t functions = {&FailingStream::Read, nullptr, nullptr, nullptr};
    return fopencookie(this, "rb", functions);
  }
};

TEST(IoFaultTest, AReadErrorAtEveryOffsetIsADamagedRecordThere) {
  const Bytes sample = ReadBytes(SAMPLE_DATA);
  ASSERT_GT(sample.size(), 100u);
  // Where each record ends, as the tools' decoder finds them.
  const rulekit::Decoded decoded = rulekit::Decode(sample);
  ASSERT_FALSE(decoded.damaged);
  std::vector<size_t> ends;
  for (size_t i = 1; i < decoded.rules.size(); ++i) ends.push_back(decoded.rules[i].offset);
  ends.push_back(sample.size());

  for (size_t offset = 0; offset < sample.size(); ++offset) {
    ReportCapture reports;
    FailingStream failing{sample, offset};
    FILE* stream = failing.Open();
    RuleTreeSet set(stream);
    fclose(stream);
    size_t kept = 0;
    while (kept < ends.size() && ends[kept] <= offset) ++kept;
    EXPECT_EQ(set.Size(), kept) << "read error at offset " << offset;
    EXPECT_TRUE(reports.Has(
        "rule data record " + std::to_string(kept + 1) + " could not be read (read error)",
        "Src/RuleTreeSet.cpp"))
        << "read error at offset " << offset;
  }
}

// --- Stack bounds -------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
constexpr size_t kSmallStack = 1024 * 1024;  // sanitizers and -O0 multiply each frame
#else
constexpr size_t kSmallStack = 64 * 1024;
#endif

struct StackRun {
  uintptr_t top = 0;
  uintptr_t deepestRead = UINTPTR_MAX;  // lowest stack address seen in a read
  uintptr_t deepestCall = UINTPTR_MAX;  // lowest stack address seen in the callback
  size_t deepTrees = 0;
  bool evaluated = false;
  uint32_t answer = 0;
  unsigned nesting = 0;  // re-entrant evaluations under way
  unsigned deepestNesting = 0;
};
StackRun* g_run = nullptr;

uintptr_t Here() {
  volatile char marker = 0;
  return reinterpret_cast<uintptr_t>(&marker);
}

ssize_t ReadOneByte(void* cookie, char* buffer, size_t size) {
  g_run->deepestRead = std::min(g_run->deepestRead, Here());
  auto* stream = static_cast<FailingStream*>(cookie);
  if (stream->position >= stream->bytes.size() || size == 0) return 0;
  buffer[0] = stream->bytes[stream->position++];
  return 1;
}

// Answers 1 and, from inside, evaluates rule 2, which asks again, as deep as
// the module allows.
void ReenteringCallback(unsigned short, unsigned char, void*, RuleResult* result) {
  g_run->deepestCall = std::min(g_run->deepestCall, Here());
  g_run->deepestNesting = std::max(g_run->deepestNesting, ++g_run->nesting);
  RuleTreeEvaluator nested(&ReenteringCallback);
  RuleResult inner = {};
  nested.EvaluateTree(SBasicType<unsigned short>(2), nullptr, inner);
  --g_run->nesting;
  result->eResultType = eNumber;
  result->ulNumber = 1;
}

// A chain of `depth` nodes whose deepest asks the host.
Bytes ReservedChain(unsigned depth) {
  Bytes b;
  for (unsigned i = 1; i < depth; ++i) b += LeftOnly(Op(1, 274), "");
  return b + Leaf(Reserved(1, 0, 0));
}

constexpr unsigned kDeepTree = 100000;

void* RunOnSmallStack(void*) {
  g_run->top = Here();
  FailingStream deep{Tree(1, ReservedChain(kDeepTree)) + Tree(2, Leaf(Reserved(1, 0, 0))),
                     SIZE_MAX};
  cookie_io_functions_t functions = {&ReadOneByte, nullptr, nullptr, nullptr};
  FILE* stream = fopencookie(&deep, "rb", functions);
  setvbuf(stream, nullptr, _IONBF, 0);  // every byte read by a call that can see the stack
  RuleTreeSet set(stream);
  fclose(stream);
  g_run->deepTrees = set.Size();

  RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(&set);
  RuleTreeEvaluator evaluator(&ReenteringCallback);
  RuleResult result = {};
  g_run->evaluated = evaluator.EvaluateTree(SBasicType<unsigned short>(1), nullptr, result);
  g_run->answer = result.ulNumber;
  RuleTreeSet::ReplaceInstanceForTesting(saved);
  return nullptr;
}

// A 100,000-level tree loads and evaluates on a small stack, and its callback
// re-enters the evaluation as deep as the module allows.
TEST(StackBoundsTest, DeepTreesAndReentryFitASmallStack) {
  ReportCapture quiet;
  StackRun run;
  g_run = &run;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kSmallStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &RunOnSmallStack, nullptr), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  g_run = nullptr;

  EXPECT_EQ(run.deepTrees, 2u);
  EXPECT_TRUE(run.evaluated);
  EXPECT_EQ(run.answer, 0u) << "99,999 nots of 1";
  EXPECT_EQ(run.deepestNesting, RuleTreeEvaluator::kMaxNestedEvaluations);
  std::printf(
      "stack used: %zu bytes loading a %u-level tree, %zu bytes evaluating it %u times "
      "nested (%zu KiB stack)\n",
      static_cast<size_t>(run.top - run.deepestRead), kDeepTree,
      static_cast<size_t>(run.top - run.deepestCall), run.deepestNesting, kSmallStack / 1024);
}

// Rule 1 refers to itself under `depth` operators whose left children are
// numbers: each turn of the cycle leaves `depth` operands pending, and only
// the reference is a step.
Bytes SelfBelowOperators(unsigned depth, const Bytes& op) {
  Bytes root = Leaf(Ref(1));
  for (unsigned i = 0; i < depth; ++i) root = Node(op, Leaf(Num(1)), root);
  return Tree(1, root);
}

// An evaluation holds at most kMaxStackBytes of stacks on the heap, however
// few steps its cycle takes a turn; one that reaches the limit answers false
// as one out of budget, and so do the evaluations that wait on it. A turn of
// adds takes their steps with its reference, before it leaves them pending,
// so that the budget stops it first; a turn of lazy units takes one step
// for two records and a frame, and reaches the limit.
TEST(MemoryBoundsTest, PendingOperandsOfACycleStopAtTheStackLimit) {
  struct Case {
    const char* name;
    Bytes rules;
    EvaluationFailure failure;
  };
  const Case cases[] = {
      {"100 adds of a number", SelfBelowOperators(100, Op(0, 261)), EvaluationFailure::kWorkBudget},
      {"100 lazy ands under mode 0", SelfBelowOperators(100, Op(0, 279)),
       EvaluationFailure::kStackLimit},
      {"1000 adds of a number", SelfBelowOperators(1000, Op(0, 261)),
       EvaluationFailure::kWorkBudget},
  };
  for (const Case& c : cases) {
    RuleTreeSet* set = LoadForever(c.rules);
    ASSERT_NE(set, nullptr);
    RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(set);
    allocation::ResetPeak();
    const size_t before = allocation::LiveBytes();
    RuleTreeEvaluator evaluator(nullptr);
    RuleResult result = {};
    EXPECT_FALSE(evaluator.EvaluateTree(SBasicType<unsigned short>(1), nullptr, result)) << c.name;
    EXPECT_EQ(evaluator.GetFailure(), c.failure) << c.name;
    EXPECT_LE(allocation::PeakBytes() - before, RuleTreeEvaluator::kMaxStackBytes + (1u << 20))
        << c.name;
    RuleTreeSet::ReplaceInstanceForTesting(saved);
  }
}

// Rules 1 to 17 each add the next to itself, 2^17 paths to rule 18, a PCI
// match of a host's identity against 16,383 groups that it is not among.
Bytes WideMatchBelowPaths() {
  Bytes groups;
  for (unsigned i = 0; i < 16383; ++i) groups += U16(0x1B4) + U16(i) + U16(0) + U16(0);
  const Bytes list = U8(3) + U16(16383 * 4) + groups;
  Bytes rules;
  for (unsigned id = 1; id <= 17; ++id) {
    rules += Tree(id, Node(Op(0, 261), Leaf(Ref(id + 1)), Leaf(Ref(id + 1))));
  }
  return rules + Tree(18, Node(Op(0, 271), Leaf(Reserved(1, 0, 0)), Leaf(list)));
}

void UnlistedIdentity(unsigned short, unsigned char, void*, RuleResult* result) {
  static const unsigned short identity[4] = {0x1B4, 0xFFFE, 0x1C0, 0x7};
  result->eResultType = eList;
  result->pList = identity;
  result->usCount = 4;
}

// A match is charged by the groups that it compares, so that the budget
// bounds the evaluation's time: this one compares at most a budget's worth
// of groups (plus one list) before it answers false.
TEST(MemoryBoundsTest, WideMatchesBehindManyPathsEndByTheBudget) {
  RuleTreeSet* set = LoadForever(WideMatchBelowPaths());
  ASSERT_NE(set, nullptr);
  RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(set);
  RuleTreeEvaluator evaluator(&UnlistedIdentity);
  RuleResult result = {};
  EXPECT_FALSE(evaluator.EvaluateTree(SBasicType<unsigned short>(1), nullptr, result));
  EXPECT_EQ(evaluator.GetFailure(), EvaluationFailure::kWorkBudget);
  RuleTreeSet::ReplaceInstanceForTesting(saved);
}

}  // namespace
