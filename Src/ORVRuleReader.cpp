#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "ORVRuleReaderImpl.h"
#include "OrvColib.h"
#include "OrvFile.h"
#include "Report.h"
#include "RuleDataArena.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"
#include "RuleVersion.h"

namespace {

// The library's one reader. Static objects of one file are constructed in the
// order of their definitions and destroyed in the reverse order, so the reader
// exists before the entry routine sees the process attach and is destroyed
// only after the entry routine has answered the detach.
ORVRuleReader g_reader;

// Where no loader calls the entry routine, this object does.
[[maybe_unused]] EntryNotifications<DllMain> g_entryNotifications;

// The module's identity, kept in the library file in place of a version resource.
[[maybe_unused]] __attribute__((used)) const char kModuleIdentity[] =
    RULE_MODULE_DESCRIPTION " " RULE_MODULE_VERSION " (" RULE_MODULE_FILE_NAME ")";

constexpr size_t kTreeFileBuffer = 64 * 1024;

const char kRulesKeyPath[] = "SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules";

struct FileCloser {
  void operator()(FILE* stream) const { fclose(stream); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A string of ASCII text, made from wide text as the common library makes it.
COrvString WideString(const char* ascii) {
  std::basic_string<unsigned short> wide(ascii, ascii + std::strlen(ascii));
  return COrvString(wide.data());
}

// Puts a record back as it was when the guard was made, unless told to keep
// what it holds now: on a failed evaluation, and on an exception that passes
// through on its way from the callback to the host.
class RecordRestorer {
 public:
  explicit RecordRestorer(RuleResult* record) : m_record(record) {
    std::memcpy(&m_saved, record, sizeof m_saved);
  }
  ~RecordRestorer() {
    if (m_record != nullptr) std::memcpy(m_record, &m_saved, sizeof m_saved);
  }
  RecordRestorer(const RecordRestorer&) = delete;
  RecordRestorer& operator=(const RecordRestorer&) = delete;

  void Keep() { m_record = nullptr; }

 private:
  RuleResult* m_record;
  RuleResult m_saved;
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  RuleTreeEvaluator::OnLibraryEntry(reason);
  return TRUE;
}

extern "C" RuleReader* GetRuleReader() {
  return &g_reader;
}

ORVRuleReader::ORVRuleReader() : m_loaded(false) {}

ORVRuleReader::~ORVRuleReader() = default;

ORVRuleReader::LoadPass::LoadPass()
    : m_mark(RuleDataArena::CurrentMark()), m_setBefore(RuleTreeSet::Exists()) {}

ORVRuleReader::LoadPass::~LoadPass() {
  if (m_committed || m_setBefore) return;
  // The pass's set, if it was made; and its memory, also when an exception
  // left the set unmade with its trees already in the arena. The names go
  // with the pass's own members.
  if (RuleTreeSet::Exists()) RuleTreeSet::DiscardInstance();
  RuleDataArena::ReleaseToMark(m_mark);
}

void ORVRuleReader::LoadPass::Commit(RuleNames* names) {
  names->Swap(m_names);
  m_committed = true;
}

unsigned int ORVRuleReader::LoadRules() {
  if (m_loaded) return static_cast<unsigned int>(m_names.Count());
  LoadPass pass;
  bool loaded = false;
  try {
    loaded = LoadInstalledRules(pass);
  } catch (const std::bad_alloc&) {
    // Where the reading of the files does not say so itself: the registry,
    // the paths.
    ORV_REPORT("rule files could not be loaded (out of memory)");
    loaded = false;
  } catch (...) {
    loaded = false;
  }
  if (!loaded) return 0;  // the pass leaves nothing behind
  pass.Commit(&m_names);
  m_loaded = true;
  return static_cast<unsigned int>(m_names.Count());
}

bool ORVRuleReader::LoadInstalledRules(LoadPass& pass) {
  const COrvString keyPath = WideString(kRulesKeyPath);
  COrvRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, keyPath, true)) ORV_REPORT("false");

  // The value string is not emptied between the two reads, but a value that
  // could not be read leaves its file without a path.
  COrvString value;
  NarrowPath dataPath = ReadPath(key, "InstalledData", value);
  NarrowPath mapPath = ReadPath(key, "InstalledMap", value);

  // Only regular files are read; anything else is as if it could not be opened.
  FILE* pTreeFile = dataPath != nullptr ? OpenRegularFile(dataPath.get(), "rb") : nullptr;
  ORV_ASSERT(0 != pTreeFile);
  File treeFile(pTreeFile);
  // The rule data is read in small fields from start to end: a larger buffer
  // means fewer system calls.
  if (pTreeFile != nullptr) setvbuf(pTreeFile, nullptr, _IOFBF, kTreeFileBuffer);
  FILE* pMapFile = mapPath != nullptr ? OpenRegularFile(mapPath.get(), "r") : nullptr;
  ORV_ASSERT(0 != pMapFile);
  File mapFile(pMapFile);
  dataPath.reset();
  mapPath.reset();

  // Both files or neither. Damaged content keeps the records before the
  // damage; a read error or memory running out fails the pass (the set has
  // reported it), and so does a file that changed while it was read: what
  // was read is then no file's content.
  if (pTreeFile == nullptr || pMapFile == nullptr) return false;
  FileSnapshot treeSnapshot;
  FileSnapshot mapSnapshot;
  if (!TakeFileSnapshot(pTreeFile, &treeSnapshot) || !TakeFileSnapshot(pMapFile, &mapSnapshot)) {
    ORV_REPORT("rule files could not be examined");
    return false;
  }
  const RuleTreeSet* set = RuleTreeSet::CreateInstance(pTreeFile);
  if (set == nullptr || set->ReadFailed()) return false;
  if (!FileUnchanged(pTreeFile, treeSnapshot, true)) {
    ORV_REPORT("rule data file changed while it was read");
    return false;
  }
  treeFile.reset();
  if (!ReadNames(pMapFile, pass)) return false;
  if (!FileUnchanged(pMapFile, mapSnapshot, false)) {
    ORV_REPORT("rule map file changed while it was read");
    return false;
  }
  mapFile.reset();
  return true;
}

bool ORVRuleReader::ReadNames(FILE* pMapFile, LoadPass& pass) {
  // Memory running out while the names are read or indexed ends the pass,
  // reported as it is for the rule data.
  if (!pass.Names().Read(pMapFile)) {
    ORV_REPORT("rule map file could not be stored (out of memory)");
    return false;
  }
  if (ferror(pMapFile) != 0) {
    ORV_REPORT("rule map file could not be read (read error)");
    return false;
  }
  if (!pass.Names().Index(RuleTreeSet::GetInstance())) {
    ORV_REPORT("rule map file could not be stored (out of memory)");
    return false;
  }
  return true;
}

ORVRuleReader::NarrowPath ORVRuleReader::ReadPath(COrvRegKey& key, const char* valueName,
                                                  COrvString& value) {
  if (!key.GetValue(WideString(valueName), value)) {
    ORV_REPORT("false");
    return nullptr;
  }
  return NarrowPath(WideToAnsi(value));
}

namespace {

// The narrow form of `characters` in `codePage` into `buffer` (of `size`
// bytes; 0: the bytes needed), exactly or not at all: a character that the
// code page holds only by a best fit (a fullwidth backslash as a backslash)
// or not at all must not name another file. UTF-8 takes a flag of its own and no
// default character; the other code pages refuse the first.
int ConvertExactly(UINT codePage, const WCHAR* characters, char* buffer, int size) {
  BOOL lost = FALSE;
  int converted = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, characters, -1, buffer, size,
                                      nullptr, &lost);
  if (converted > 0) return lost ? 0 : converted;
  return WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, characters, -1, buffer, size, nullptr,
                             nullptr);
}

}  // namespace

char* ORVRuleReader::WideToAnsi(const COrvString& text) {
  // The conversion says how many bytes it needs, so that characters of more
  // than one byte convert whole.
  const WCHAR* characters = AsWideChars(text);
  const UINT codePage = GetCodePage(LOCALE_SYSTEM_DEFAULT);
  const int size = ConvertExactly(codePage, characters, nullptr, 0);
  if (size <= 0) return nullptr;
  char* buffer = new (std::nothrow) char[size];
  if (buffer == nullptr) return nullptr;
  if (ConvertExactly(codePage, characters, buffer, size) != size) {
    delete[] buffer;
    return nullptr;
  }
  return buffer;
}

bool ORVRuleReader::EvaluateRule(const char* name, void* context, RuleResult* result,
                                 GetReservedValueProc callback) {
  if (name == nullptr || result == nullptr) return false;
  RuleNames::Named named;
  if (!m_names.Find(name, &named)) return false;

  // The evaluation writes into the host's record as it goes, so that a
  // callback at the root receives the host's own record; an evaluation that
  // cannot complete, or that an exception from the callback leaves, puts the
  // record back as the host left it.
  RecordRestorer restorer(result);
  RuleTreeEvaluator evaluator(callback);
  if (!evaluator.EvaluateTree(named.tree, context, *result)) return false;
  restorer.Keep();
  return true;
}
