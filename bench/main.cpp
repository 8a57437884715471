// The rule module's speed, side by side with what a user could pick instead
// and with the hand-written limit, in one run. Prints Google Benchmark's
// figures, then a table of our time over each alternative's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "Alternatives.h"
#include "Cases.h"
#include "Host.h"
#include "LoadData.h"
#include "LuaRules.h"
#include "ORVRuleReaderImpl.h"
#include "RuleDataArena.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"
#include "model/RuleBinary.h"
#include "model/RuleText.h"

// --- Counting allocator: live heap bytes and allocations, for the load figures

namespace {
std::atomic<size_t> g_heapBytes{0};  // allocated and not yet freed
std::atomic<size_t> g_heapAllocations{0};
// The most that operator new has held since it was last reset.
std::atomic<size_t> g_heapPeak{0};

void* CountedAllocation(size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory != nullptr) {
    const size_t held = g_heapBytes += malloc_usable_size(memory);
    if (held > g_heapPeak) g_heapPeak = held;
    ++g_heapAllocations;
  }
  return memory;
}
void CountedFree(void* memory) {
  if (memory != nullptr) g_heapBytes -= malloc_usable_size(memory);
  std::free(memory);
}
}  // namespace

void* operator new(size_t size) {
  if (void* memory = CountedAllocation(size)) return memory;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocation(size);
}
void* operator new[](size_t size) {
  return operator new(size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
  CountedFree(memory);
}
void operator delete(void* memory, size_t) noexcept {
  CountedFree(memory);
}
void operator delete[](void* memory) noexcept {
  CountedFree(memory);
}
void operator delete[](void* memory, size_t) noexcept {
  CountedFree(memory);
}

namespace {

using namespace bench;

// --- The installation the cases evaluate -------------------------------------

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "rule-bench";

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void WriteRegistry(const std::filesystem::path& data, const std::filesystem::path& map) {
  WriteFile(kDir / "registry.reg",
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\n"
            "\"InstalledData\"=\"" +
                data.string() + "\"\n\"InstalledMap\"=\"" + map.string() + "\"\n");
}

std::string NamesMap(unsigned count) {
  std::string map;
  for (unsigned k = 0; k < count; ++k) {
    map += std::to_string(kFirstNamedRule + k % kNamedRules) + "=" + RuleName(k) + "\n";
  }
  return map;
}

// The scaling cases: chains of `not` of these lengths, as rules 300 and up.
const unsigned kChainLengths[] = {10, 100, 999};
// The long reference chain: rule i adds 1 to rule i + 1, the last is
// reserved value 2.
constexpr unsigned kLongChain = 65535;

std::string LongChainText() {
  std::string text;
  for (unsigned id = 0; id + 1 < kLongChain; ++id) {
    text += "rule " + std::to_string(id) + "\n  add\n    ref " + std::to_string(id + 1) +
            "\n    number 1\n";
  }
  return text + "rule " + std::to_string(kLongChain - 1) + "\n  reserved id=2\n";
}

// Readers over maps of these sizes, for the name lookup's growth.
const unsigned kNameCounts[] = {100, 1000, 10000, 100000, 1000000};

std::string ScalingText() {
  std::string text;
  for (unsigned i = 0; i < 3; ++i) {
    text += "rule " + std::to_string(300 + i) + "\n";
    for (unsigned depth = 1; depth <= kChainLengths[i]; ++depth) {
      text +=
          std::string(depth, ' ') + (depth == kChainLengths[i] ? "reserved id=2" : "not") + "\n";
    }
  }
  return text;
}

struct Setup {
  ORVRuleReader* reader = nullptr;
  std::vector<ORVRuleReader*> scalingReaders;  // never destroyed, as the module's reader is not
  std::vector<RuleNames*> scalingNames;        // the same maps' names, read as a load reads them
  std::vector<std::string> names;
  const RuleTree* longChain = nullptr;  // rule 0 of kLongChain links, in a set of its own
  LuaRules* lua = nullptr;
  LuaRules* luajit = nullptr;
  MuparserRules* muparser = nullptr;
};
Setup g_setup;

void Install() {
  std::filesystem::create_directories(kDir);
  std::vector<rulekit::Rule> rules;
  rulekit::TextError error;
  if (!rulekit::ParseRuleText(CasesText() + ScalingText(), &rules, &error)) {
    std::fprintf(stderr, "cases: %d:%d: %s\n", error.line, error.column, error.message.c_str());
    std::exit(2);
  }
  WriteFile(kDir / "cases.dat", rulekit::Encode(rules));
  WriteFile(kDir / "cases.map", NamesMap(kNamedRules));
  WriteRegistry(kDir / "cases.dat", kDir / "cases.map");
  setenv("ORV_REGISTRY", (kDir / "registry.reg").c_str(), 1);
  g_setup.reader = static_cast<ORVRuleReader*>(GetRuleReader());
  if (g_setup.reader->LoadRules() != kNamedRules) {
    std::fprintf(stderr, "the cases did not load\n");
    std::exit(2);
  }
  for (unsigned k = 0; k < kNamedRules; ++k) g_setup.names.push_back(RuleName(k));
  if (!rulekit::ParseRuleText(LongChainText(), &rules, &error)) std::exit(2);
  WriteFile(kDir / "long-chain.dat", rulekit::Encode(rules));
  FILE* longChain = std::fopen((kDir / "long-chain.dat").c_str(), "rb");
  g_setup.longChain = (new RuleTreeSet(longChain))->Find(0);  // kept, as loaded rules are
  std::fclose(longChain);
  // More readers over the same rule data, with more or fewer names.
  for (unsigned count : kNameCounts) {
    const std::filesystem::path map = kDir / ("names-" + std::to_string(count) + ".map");
    WriteFile(map, NamesMap(count));
    WriteRegistry(kDir / "cases.dat", map);
    auto* reader = new ORVRuleReader();
    reader->LoadRules();
    g_setup.scalingReaders.push_back(reader);
    auto* names = new RuleNames();
    FILE* stream = std::fopen(map.c_str(), "rb");
    if (stream == nullptr || !names->Read(stream) || !names->Index(RuleTreeSet::GetInstance())) {
      std::fprintf(stderr, "the names of %s did not load\n", map.c_str());
      std::exit(2);
    }
    std::fclose(stream);
    g_setup.scalingNames.push_back(names);
  }
  std::string pluginError;
  g_setup.lua = LoadLuaRules(LUA54_PLUGIN, &pluginError);
  g_setup.luajit = LoadLuaRules(LUAJIT_PLUGIN, &pluginError);
  if (g_setup.lua == nullptr || g_setup.luajit == nullptr) {
    std::fprintf(stderr, "the Lua alternatives cannot be made: %s\n", pluginError.c_str());
    std::exit(2);
  }
  g_setup.muparser = new MuparserRules();
}

// The case's tree, found once, as a host's named evaluation finds it.
const RuleTree* TreeOf(unsigned id) {
  return RuleTreeSet::GetInstance()->Find(id);
}

uint32_t OursTree(const RuleTree* tree) {
  RuleTreeEvaluator evaluator(&HostValue);
  RuleResult result;
  evaluator.EvaluateTree(tree, nullptr, result);
  return result.ulNumber;
}

uint32_t OursById(unsigned id) {
  RuleTreeEvaluator evaluator(&HostValue);
  RuleResult result;
  evaluator.EvaluateTree(SBasicType<unsigned short>(static_cast<unsigned short>(id)), nullptr,
                         result);
  return result.ulNumber;
}

uint32_t OursByName(ORVRuleReader* reader, const char* name) {
  RuleResult result;
  reader->EvaluateRule(name, nullptr, &result, &HostValue);
  return result.ulNumber;
}

// Every implementation gives the same answers before any figure counts.
bool AnswersAgree() {
  struct Check {
    const char* name;
    std::vector<uint32_t> answers;
  };
  const Check checks[] = {
      {"worked",
       {OursById(kWorkedRule), HandWorked(), g_setup.lua->Worked(), g_setup.luajit->Worked(),
        g_setup.muparser->Worked()}},
      {"arithmetic",
       {OursById(kArithmeticRule), HandArithmetic(), g_setup.lua->Arithmetic(),
        g_setup.luajit->Arithmetic(), g_setup.muparser->Arithmetic()}},
      {"chain", {OursById(kChainRule), HandChain(), g_setup.lua->Chain(), g_setup.luajit->Chain()}},
      {"pci", {OursById(kPciRule), HandPci(), g_setup.lua->Pci(), g_setup.luajit->Pci()}},
      {"long chain", {OursTree(g_setup.longChain), Reserved(2) + kLongChain - 1}},
      {"named",
       {OursByName(g_setup.reader, RuleName(120).c_str()), OursById(kFirstNamedRule + 120),
        HandNamed(120), g_setup.lua->Named(RuleName(120)), g_setup.luajit->Named(RuleName(120))}},
  };
  bool agree = true;
  for (const Check& check : checks) {
    for (uint32_t answer : check.answers) {
      if (answer != check.answers[0]) {
        std::fprintf(stderr, "answers of %s disagree:", check.name);
        for (uint32_t a : check.answers) std::fprintf(stderr, " %u", a);
        std::fprintf(stderr, "\n");
        agree = false;
        break;
      }
    }
  }
  return agree;
}

// --- Evaluation cases ----------------------------------------------------------

template <typename F>
void Loop(benchmark::State& state, F f) {
  for (auto _ : state) benchmark::DoNotOptimize(f());
}

void RegisterEvaluation() {
  struct Case {
    const char* name;
    unsigned id;
    uint32_t (*hand)();
    uint32_t (LuaRules::*lua)();
    uint32_t (MuparserRules::*muparser)();
  };
  const Case cases[] = {
      {"worked-expression", kWorkedRule, HandWorked, &LuaRules::Worked, &MuparserRules::Worked},
      {"arithmetic-63-nodes", kArithmeticRule, HandArithmetic, &LuaRules::Arithmetic,
       &MuparserRules::Arithmetic},
      {"reference-chain-10", kChainRule, HandChain, &LuaRules::Chain, nullptr},
      {"pci-match-1024-groups", kPciRule, HandPci, &LuaRules::Pci, nullptr},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const unsigned id = c.id;
    const RuleTree* tree = TreeOf(id);
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [tree](benchmark::State& s) {
      Loop(s, [tree] { return OursTree(tree); });
    });
    auto hand = c.hand;
    benchmark::RegisterBenchmark((name + "/hand").c_str(),
                                 [hand](benchmark::State& s) { Loop(s, hand); });
    auto lua = c.lua;
    benchmark::RegisterBenchmark((name + "/lua").c_str(), [lua](benchmark::State& s) {
      Loop(s, [lua] { return (g_setup.lua->*lua)(); });
    });
    benchmark::RegisterBenchmark((name + "/luajit").c_str(), [lua](benchmark::State& s) {
      Loop(s, [lua] { return (g_setup.luajit->*lua)(); });
    });
    if (auto muparser = c.muparser) {
      benchmark::RegisterBenchmark((name + "/muparser").c_str(), [muparser](benchmark::State& s) {
        Loop(s, [muparser] { return (g_setup.muparser->*muparser)(); });
      });
    }
  }
  benchmark::RegisterBenchmark("reference-chain-65535/ours", [](benchmark::State& s) {
    Loop(s, [] { return OursTree(g_setup.longChain); });
  });
  benchmark::RegisterBenchmark("by-name-10000/ours", [](benchmark::State& s) {
    size_t i = 0;
    Loop(s, [&] { return OursByName(g_setup.reader, g_setup.names[i++ % kNamedRules].c_str()); });
  });
  benchmark::RegisterBenchmark("by-name-10000/by-id", [](benchmark::State& s) {
    size_t i = 0;
    Loop(s, [&] { return OursById(kFirstNamedRule + static_cast<unsigned>(i++ % kNamedRules)); });
  });
  benchmark::RegisterBenchmark("by-name-10000/lua", [](benchmark::State& s) {
    size_t i = 0;
    Loop(s, [&] { return g_setup.lua->Named(g_setup.names[i++ % kNamedRules]); });
  });
  benchmark::RegisterBenchmark("by-name-10000/luajit", [](benchmark::State& s) {
    size_t i = 0;
    Loop(s, [&] { return g_setup.luajit->Named(g_setup.names[i++ % kNamedRules]); });
  });
  benchmark::RegisterBenchmark("by-name-10000/allocations", [](benchmark::State& s) {
    const size_t before = g_heapAllocations;
    size_t i = 0;
    Loop(s, [&] { return OursByName(g_setup.reader, g_setup.names[i++ % kNamedRules].c_str()); });
    s.counters["allocations"] = static_cast<double>(g_heapAllocations - before);
  });
}

// --- Load cases ----------------------------------------------------------------

struct LoadCase {
  std::string name;
  std::filesystem::path path;
  GeneratedRules rules;
  std::string luaChunk;     // empty: too large for one Lua chunk
  std::string luajitChunk;  // empty: more than LuaJIT compiles in one chunk
};
std::vector<LoadCase>* g_loads = new std::vector<LoadCase>;

std::string ReadAll(const std::filesystem::path& path, std::string* buffer) {
  FILE* file = std::fopen(path.c_str(), "rb");
  buffer->resize(std::filesystem::file_size(path));
  const size_t read = std::fread(&(*buffer)[0], 1, buffer->size(), file);
  std::fclose(file);
  buffer->resize(read);
  return *buffer;
}

// The flat decoder's load: the file read into `buffer` and decoded into
// `flat`, each reusing the memory that the last load left, as a decoder
// tuned for the job would. Answers the nodes decoded.
size_t DecodeFlatReusing(const std::filesystem::path& path, std::string* buffer, FlatRules* flat) {
  flat->nodes.clear();
  flat->values.clear();
  flat->roots.clear();
  DecodeFlat(ReadAll(path, buffer), flat);
  return flat->nodes.size();
}

// One load as LoadRules makes it: open, a 64 KiB buffer, the set, close.
size_t LoadOurs(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
  const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
  size_t trees = 0;
  {
    RuleTreeSet set(file);
    trees = set.Size();
  }
  std::fclose(file);
  RuleDataArena::ReleaseToMark(mark);
  return trees;
}

void SetLoadCounters(benchmark::State& state, const LoadCase& load) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(load.rules.nodes) * iterations,
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(load.rules.bytes.size() * state.iterations()));
}

void RegisterLoads() {
  const std::pair<const char*, size_t> sizes[] = {
      {"10KiB", 10 * 1024}, {"1MiB", 1024 * 1024}, {"64MiB", 64 * 1024 * 1024}};
  for (const auto& [label, size] : sizes) {
    LoadCase load;
    load.name = std::string("load-") + label;
    load.path = kDir / (load.name + ".dat");
    load.rules = GenerateRules(size, 7);
    WriteFile(load.path, load.rules.bytes);
    if (size <= 1024 * 1024) {
      load.luaChunk = g_setup.lua->Precompile(load.rules.luaSource);
      try {
        load.luajitChunk = g_setup.luajit->Precompile(load.rules.luaSource);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: LuaJIT cannot compile it in one chunk: %s\n", load.name.c_str(),
                     error.what());
      }
    }
    g_loads->push_back(std::move(load));
  }
  for (const LoadCase& load : *g_loads) {
    const LoadCase* c = &load;
    auto* b = benchmark::RegisterBenchmark((c->name + "/ours").c_str(), [c](benchmark::State& s) {
      for (auto _ : s) benchmark::DoNotOptimize(LoadOurs(c->path));
      SetLoadCounters(s, *c);
    });
    b->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((c->name + "/read-file").c_str(), [c](benchmark::State& s) {
      std::string buffer;
      for (auto _ : s) benchmark::DoNotOptimize(ReadAll(c->path, &buffer).size());
      SetLoadCounters(s, *c);
    })->Unit(benchmark::kMicrosecond);
    // The baseline reuses its memory from load to load: its time is
    // decoding, not the page faults of fresh memory.
    benchmark::RegisterBenchmark((c->name + "/flat-decoder").c_str(), [c](benchmark::State& s) {
      std::string buffer;
      FlatRules flat;
      for (auto _ : s) benchmark::DoNotOptimize(DecodeFlatReusing(c->path, &buffer, &flat));
      SetLoadCounters(s, *c);
    })->Unit(benchmark::kMicrosecond);
    if (!c->luaChunk.empty()) {
      benchmark::RegisterBenchmark((c->name + "/lua").c_str(), [c](benchmark::State& s) {
        for (auto _ : s) g_setup.lua->LoadFresh(c->luaChunk);
        SetLoadCounters(s, *c);
      })->Unit(benchmark::kMicrosecond);
    }
    if (!c->luajitChunk.empty()) {
      benchmark::RegisterBenchmark((c->name + "/luajit").c_str(), [c](benchmark::State& s) {
        for (auto _ : s) g_setup.luajit->LoadFresh(c->luajitChunk);
        SetLoadCounters(s, *c);
      })->Unit(benchmark::kMicrosecond);
    }
  }
}

// What one load of the file at `path` keeps: the heap (operator new's and
// the arena's new blocks, or, when the load fitted the free space of a block
// it had already, the bytes it handed out), the arena bytes of its objects,
// and the heap that the load held at its most, measured as deep-load-1M's.
struct KeptHeap {
  size_t heap;
  size_t own;
  size_t peak;
};
KeptHeap KeptByLoad(const std::filesystem::path& path) {
  const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
  FILE* file = std::fopen(path.c_str(), "rb");
  const size_t heapBefore = g_heapBytes;
  const size_t arenaBefore = RuleDataArena::BytesReserved() + RuleDataArena::BytesGrowing();
  g_heapPeak = heapBefore;
  RuleDataArena::ResetPeak();
  auto* set = new RuleTreeSet(file);
  const size_t peak = g_heapPeak - heapBefore + RuleDataArena::PeakBytes() - arenaBefore;
  const size_t own = RuleDataArena::BytesUsed() - mark.used;
  const size_t arena = std::max(RuleDataArena::BytesReserved() - mark.reserved, own);
  const KeptHeap kept = {g_heapBytes - heapBefore + arena, own, peak};
  std::fclose(file);
  delete set;
  RuleDataArena::ReleaseToMark(mark);
  return kept;
}

// Heap bytes per loaded node against the objects' own sizes.
void PrintLoadMemory() {
  std::printf(
      "\nHeap per loaded node, kept after the load (blocks of the rule data arena and what\n"
      "operator new holds; the lists' values apart)\n");
  std::printf("%-12s %10s %12s %12s %14s %10s %16s\n", "file", "kept nodes", "heap B/node",
              "own B/node", "lists B/node", "overhead", "peak / kept");
  for (const LoadCase& load : *g_loads) {
    const KeptHeap kept = KeptByLoad(load.path);
    // Per node that the load keeps: ids wrap at 65,536, so the largest file
    // replaces most of its records.
    const double nodes = static_cast<double>(load.rules.keptNodes);
    const double lists = static_cast<double>(load.rules.keptListValueBytes);
    std::printf("%-12s %10zu %12.1f %12.1f %14.1f %9.1f%% %9.2fx (%.2f MB for %.2f MB)\n",
                load.name.c_str(), load.rules.keptNodes, (kept.heap - lists) / nodes,
                (kept.own - lists) / nodes, lists / nodes,
                100.0 * (static_cast<double>(kept.heap) / kept.own - 1.0),
                static_cast<double>(kept.peak) / static_cast<double>(kept.heap), kept.peak / 1e6,
                kept.heap / 1e6);
  }
}

// The rows of the load's and the names' memory and time that one run
// measures: replaced-100x (every record written 100 times, against the file
// of the last records alone) and names-load-1M (10^6 names over the cases'
// rules: time and heap for each name, beyond the names' own bytes).
void PrintReplacedAndNames() {
  std::printf("\nMemory and time of one load\n");
  const GeneratedRules last = GenerateRules(256 * 1024, 7);
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += last.bytes;
  WriteFile(kDir / "last-only.dat", last.bytes);
  WriteFile(kDir / "replaced-100x.dat", hundred);
  const size_t lastOnly = KeptByLoad(kDir / "last-only.dat").heap;
  const size_t replaced = KeptByLoad(kDir / "replaced-100x.dat").heap;
  std::printf("%-24s %12zu B  last-only %.2fx\n", "replaced-100x", replaced,
              static_cast<double>(replaced) / static_cast<double>(lastOnly));

  constexpr unsigned kNames = 1000000;
  const std::filesystem::path map = kDir / "names-1M.map";
  WriteFile(map, NamesMap(kNames));
  size_t nameBytes = 0;
  for (unsigned k = 0; k < kNames; ++k) nameBytes += RuleName(k).size();
  WriteRegistry(kDir / "cases.dat", map);
  auto* reader = new ORVRuleReader();
  const size_t heapBefore = g_heapBytes;
  const auto start = std::chrono::steady_clock::now();
  const unsigned loaded = reader->LoadRules();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double kept = static_cast<double>(g_heapBytes - heapBefore);
  std::printf("%-24s %12.1f ns/name %8.1f B/name beyond the names' bytes (%u names)\n",
              "names-load-1M", seconds * 1e9 / kNames,
              (kept - static_cast<double>(nameBytes)) / kNames, loaded);
  WriteRegistry(kDir / "cases.dat", kDir / "cases.map");  // the reader stays, as the module's does
}

// A chain of `not` operators `depth` deep over reserved value 2, as rule 1.
std::string DeepTreeBytes(unsigned depth) {
  std::string bytes("\x01\x00\x00", 3);  // rule id 1, no stored value
  const std::string notNode("\x01\x00\x00\x01\x12\x01",
                            6);  // left child, operator, mode 1, opcode 274
  bytes.reserve(bytes.size() + depth * notNode.size() + 7);
  for (unsigned i = 0; i < depth; ++i) bytes += notNode;
  bytes += std::string("\x00\x00\x01\x02\x00\x00\x00", 7);  // reserved id 2, tag 0, index 0
  return bytes;
}

// deep-load-1M: the heap that loading a 10^6-level tree holds at its most
// against what the load keeps. The peak is operator new's and the arena's
// (its blocks and its growing objects), each at its most: an upper bound of
// the two together.
void PrintDeepLoad() {
  const std::filesystem::path path = kDir / "deep-1M.dat";
  WriteFile(path, DeepTreeBytes(1000000));
  const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
  FILE* file = std::fopen(path.c_str(), "rb");
  const size_t heapBefore = g_heapBytes;
  const size_t arenaBefore = RuleDataArena::BytesReserved() + RuleDataArena::BytesGrowing();
  g_heapPeak = heapBefore;
  RuleDataArena::ResetPeak();
  auto* set = new RuleTreeSet(file);
  const size_t peak = g_heapPeak - heapBefore + RuleDataArena::PeakBytes() - arenaBefore;
  const size_t kept = g_heapBytes - heapBefore + RuleDataArena::BytesReserved() +
                      RuleDataArena::BytesGrowing() - arenaBefore;
  std::fclose(file);
  std::printf("%-24s %12zu B peak %12zu B kept  kept %.2fx (%zu trees)\n", "deep-load-1M", peak,
              kept, static_cast<double>(peak) / static_cast<double>(kept), set->Size());
  delete set;
  RuleDataArena::ReleaseToMark(mark);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The wall time of one run of `argv` with ORV_REGISTRY set to the sample's.
double RunSeconds(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::string registry = std::string("ORV_REGISTRY=") + SAMPLE_REGISTRY;
  char* envp[] = {registry.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp) != 0 ||
      waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s did not run as it should\n", argv[0]);
    std::exit(2);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// cold-sample: LoadRules of the sample installation in this process, with
// a reader and a rule tree set of its own each time, and in a cold process
// as its first call; and a host's whole cold start (the library loaded with
// the program, LoadRules, one evaluation) against a program that only reads
// the two files.
void PrintColdSample() {
  RuleTreeSet* cases = RuleTreeSet::ReplaceInstanceForTesting(nullptr);
  setenv("ORV_REGISTRY", SAMPLE_REGISTRY, 1);
  std::vector<double> loads;
  for (int i = 0; i < 201; ++i) {
    const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
    {
      ORVRuleReader reader;
      const auto start = std::chrono::steady_clock::now();
      if (reader.LoadRules() == 0) std::exit(2);
      loads.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    RuleTreeSet::DiscardInstance();
    RuleDataArena::ReleaseToMark(mark);
  }
  RuleTreeSet::ReplaceInstanceForTesting(cases);
  setenv("ORV_REGISTRY", (kDir / "registry.reg").c_str(), 1);
  std::vector<double> cold;
  std::vector<double> coldLoads;
  std::vector<double> readOnly;
  std::vector<double> readOnlyCxx;
  const std::string loadTime = (kDir / "cold-load-ns").string();
  for (int i = 0; i < 101; ++i) {
    cold.push_back(RunSeconds({COLD_LOAD_AND_EVALUATE, "IsSupportedAdapter", loadTime}));
    std::ifstream written(loadTime);
    double nanoseconds = 0;
    if (!(written >> nanoseconds)) std::exit(2);
    coldLoads.push_back(nanoseconds * 1e-9);
    readOnly.push_back(RunSeconds({COLD_READ_ONLY, SAMPLE_DATA, SAMPLE_MAP}));
    readOnlyCxx.push_back(RunSeconds({COLD_READ_ONLY_CXX, SAMPLE_DATA, SAMPLE_MAP}));
  }
  // Against the C program that only reads the files, and against the C++
  // one, which loads the same runtime as the module.
  std::printf(
      "%-24s %12.3f ms LoadRules (%.3f ms in a cold process), cold start %.3f ms  "
      "read-only %.2fx (%.3f ms), C++ read-only %.2fx (%.3f ms)\n",
      "cold-sample", Median(loads) * 1e3, Median(coldLoads) * 1e3, Median(cold) * 1e3,
      Median(cold) / Median(readOnly), Median(readOnly) * 1e3, Median(cold) / Median(readOnlyCxx),
      Median(readOnlyCxx) * 1e3);
}

// --- The table -----------------------------------------------------------------

// Collects each case's time for the table: the median when the benchmarks
// are repeated (whether Google Benchmark reports every run or its
// aggregates only), else the one run's.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      const size_t slash = name.find('/');
      const std::string key = name.substr(0, slash);
      const std::string who = name.substr(slash + 1);
      const double ns =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
      if (run.run_type == Run::RT_Iteration) {
        m_runs[key][who].push_back(ns);
      } else if (run.aggregate_name == "median") {
        m_medians[key][who] = ns;
      }
    }
    m_times.clear();
    for (const auto& [key, byWho] : m_runs) {
      for (const auto& [who, times] : byWho) {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        m_times[key][who] = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
      }
    }
    for (const auto& [key, byWho] : m_medians) {
      for (const auto& [who, ns] : byWho) m_times[key][who] = ns;
    }
  }

  void Print() const {
    std::printf(
        "\nOur time over each alternative's (medians, same machine; below 1 means we lead)\n");
    std::printf("%-24s %12s  %s\n", "case", "ours ns",
                "ratio to: hand / by-id / lua / luajit / muparser / read-file / flat-decoder");
    for (const auto& [name, times] : m_times) {
      auto ours = times.find("ours");
      if (ours == times.end() || name == "reference-chain-65535")
        continue;  // a row of its own below
      std::printf("%-24s %12.1f ", name.c_str(), ours->second);
      for (const auto& [other, time] : times) {
        if (other == "ours" || other == "allocations") continue;
        std::printf(" %s %.2fx", other.c_str(), ours->second / time);
      }
      std::printf("\n");
    }
    PrintOwnRows();
    PrintScaling();
  }

 private:
  // The rows measured against our own cases: the long reference chain's
  // cost a link against the ten-link chain's.
  void PrintOwnRows() const {
    auto longChain = m_times.find("reference-chain-65535");
    auto chain = m_times.find("reference-chain-10");
    if (longChain == m_times.end() || chain == m_times.end()) return;
    const double perLink = longChain->second.at("ours") / kLongChain;
    std::printf("%-24s %12.1f  chain-10 %.2fx (per link: %.2f ns against %.2f ns)\n",
                "reference-chain-65535", longChain->second.at("ours"),
                perLink / (chain->second.at("ours") / 10), perLink, chain->second.at("ours") / 10);
  }

  void PrintScaling() const {
    std::printf("\nScaling\n");
    for (const std::string size : {"10KiB", "1MiB", "64MiB"}) {
      auto load = m_times.find("load-" + size);
      if (load == m_times.end()) continue;
      const LoadCase* c = nullptr;
      for (const LoadCase& l : *g_loads) c = l.name == "load-" + size ? &l : c;
      std::printf("  load %-6s %8.2f ns/byte\n", size.c_str(),
                  load->second.at("ours") / static_cast<double>(c->rules.bytes.size()));
    }
    for (unsigned length : kChainLengths) {
      auto chain = m_times.find("chain-" + std::to_string(length));
      if (chain != m_times.end()) {
        std::printf("  evaluate %4u nodes %8.2f ns/node\n", length,
                    chain->second.at("ours") / length);
      }
    }
    for (unsigned count : kNameCounts) {
      auto lookup = m_times.find("names-" + std::to_string(count));
      if (lookup != m_times.end()) {
        std::printf("  EvaluateRule with %6u names %8.1f ns (log2 n = %4.1f)\n", count,
                    lookup->second.at("ours"), std::log2(count));
      }
    }
  }

  std::map<std::string, std::map<std::string, std::vector<double>>> m_runs;
  std::map<std::string, std::map<std::string, double>> m_medians;
  std::map<std::string, std::map<std::string, double>> m_times;
};

// A name in bytes of its own, NUL-terminated.
using NameBytes = std::array<char, 32>;

// The first `count` names, in the map's order or shuffled (the same each
// run). They lie one after another and are read in that order, so that the
// host's own memory adds no cache miss to the module's.
std::vector<NameBytes> NamesInOrder(unsigned count, bool shuffled) {
  std::vector<NameBytes> names(count);
  for (unsigned k = 0; k < count; ++k) {
    const std::string name = RuleName(k);
    std::snprintf(names[k].data(), names[k].size(), "%s", name.c_str());
  }
  if (shuffled) std::shuffle(names.begin(), names.end(), std::mt19937(count));
  return names;
}

// Registers `row`: `lookup` of each of the first `count` names in turn, in
// a random order or in the map's.
template <typename Lookup>
void RegisterNameRow(const std::string& row, unsigned count, bool shuffled, Lookup lookup) {
  benchmark::RegisterBenchmark(row.c_str(), [count, shuffled, lookup](benchmark::State& s) {
    const std::vector<NameBytes> order = NamesInOrder(count, shuffled);
    size_t i = 0;
    Loop(s, [&] {
      if (i == order.size()) i = 0;
      return lookup(order[i++].data());
    });
  });
}

void RegisterScaling() {
  for (unsigned i = 0; i < 3; ++i) {
    const RuleTree* tree = TreeOf(300 + i);
    benchmark::RegisterBenchmark(
        ("chain-" + std::to_string(kChainLengths[i]) + "/ours").c_str(),
        [tree](benchmark::State& s) { Loop(s, [tree] { return OursTree(tree); }); });
  }
  for (size_t i = 0; i < g_setup.scalingReaders.size(); ++i) {
    ORVRuleReader* reader = g_setup.scalingReaders[i];
    const RuleNames* names = g_setup.scalingNames[i];
    const unsigned count = kNameCounts[i];
    const std::string row = "names-" + std::to_string(count);
    auto byName = [reader](const char* name) { return OursByName(reader, name); };
    // Every one of the N names in a random order (the same each run), so
    // that the working set is what the row's name says; the same names in
    // the map's order, where each lookup's memory follows the last one's;
    // and the lookup alone, in the random order.
    RegisterNameRow(row + "/ours", count, true, byName);
    RegisterNameRow(row + "-in-order/ours", count, false, byName);
    RegisterNameRow(row + "-lookup/ours", count, true, [names](const char* name) {
      RuleNames::Named named{};
      names->Find(name, &named);
      return uint32_t{named.id};
    });
  }
}

// --instructions: the module's work counted in instructions by callgrind,
// which are the same from run to run where times are not. bench/instructions
// runs this under `valgrind --tool=callgrind --instr-atstart=no`: each case
// is counted between a start and a dump named after it, and the script
// divides by the evaluations, or by the loaded nodes, printed here.
constexpr unsigned kCountedEvaluations = 10000;

void CountInstructions() {
  const struct {
    const char* name;
    unsigned id;
  } cases[] = {{"worked-expression", kWorkedRule},
               {"arithmetic-63-nodes", kArithmeticRule},
               {"reference-chain-10", kChainRule},
               {"pci-match-1024-groups", kPciRule}};
  for (const auto& c : cases) {
    const RuleTree* tree = TreeOf(c.id);
    benchmark::DoNotOptimize(OursTree(tree));  // warm, as a host's steady state is
    CALLGRIND_START_INSTRUMENTATION;
    for (unsigned i = 0; i < kCountedEvaluations; ++i) benchmark::DoNotOptimize(OursTree(tree));
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(c.name);
    std::printf("%s evaluations %u\n", c.name, kCountedEvaluations);
  }
  // The long chain, past every frame buffer, counted a link.
  constexpr unsigned kLongChainEvaluations = 20;
  benchmark::DoNotOptimize(OursTree(g_setup.longChain));
  CALLGRIND_START_INSTRUMENTATION;
  for (unsigned i = 0; i < kLongChainEvaluations; ++i) {
    benchmark::DoNotOptimize(OursTree(g_setup.longChain));
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  CALLGRIND_DUMP_STATS_AT("reference-chain-65535");
  std::printf("reference-chain-65535 links %u\n", kLongChainEvaluations * kLongChain);
  for (const LoadCase& load : *g_loads) {
    if (load.name != "load-10KiB" && load.name != "load-1MiB") continue;
    benchmark::DoNotOptimize(LoadOurs(load.path));
    CALLGRIND_START_INSTRUMENTATION;
    benchmark::DoNotOptimize(LoadOurs(load.path));
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(load.name.c_str());
    std::printf("%s nodes %zu\n", load.name.c_str(), load.rules.nodes);
    // The flat decoder as its timed row runs it: reading the file, into
    // memory that the last load left.
    std::string buffer;
    FlatRules flat;
    DecodeFlatReusing(load.path, &buffer, &flat);
    CALLGRIND_START_INSTRUMENTATION;
    benchmark::DoNotOptimize(DecodeFlatReusing(load.path, &buffer, &flat));
    CALLGRIND_STOP_INSTRUMENTATION;
    const std::string flatName = load.name + "/flat-decoder";
    CALLGRIND_DUMP_STATS_AT(flatName.c_str());
    std::printf("%s nodes %zu\n", flatName.c_str(), load.rules.nodes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Install();
  if (!AnswersAgree()) return 1;
  RegisterEvaluation();
  RegisterLoads();
  if (argc == 2 && std::string(argv[1]) == "--instructions") {
    CountInstructions();
    return 0;
  }
  RegisterScaling();
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  PrintLoadMemory();
  PrintReplacedAndNames();
  PrintDeepLoad();
  PrintColdSample();
  benchmark::Shutdown();
  return 0;
}
