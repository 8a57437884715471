#include "ORVRuleReaderImpl.h"

#include "RuleVersion.h"

namespace {

// The library's one reader. Static objects of one file are constructed in the
// order of their definitions and destroyed in the reverse order, so the reader
// exists before the entry routine sees the process attach and is destroyed
// only after the entry routine has answered the detach.
ORVRuleReader g_reader;

// The module's identity, kept in the library file in place of a version resource.
[[maybe_unused]] __attribute__((used)) const char kModuleIdentity[] =
    RULE_MODULE_DESCRIPTION " " RULE_MODULE_VERSION " (" RULE_MODULE_SONAME ")";

// Stands in for the loader's calls of the entry routine.
struct EntryNotifications {
  EntryNotifications() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
  ~EntryNotifications() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }
};
EntryNotifications g_entryNotifications;

}  // namespace

BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" RuleReader* GetRuleReader() { return &g_reader; }

ORVRuleReader::ORVRuleReader() : m_loaded(false) {}

ORVRuleReader::~ORVRuleReader() = default;

unsigned int ORVRuleReader::LoadRules() { return static_cast<unsigned int>(m_ruleIds.size()); }

bool ORVRuleReader::EvaluateRule(const char*, void*, RuleResult*, GetReservedValueProc) {
  // No rules are loaded yet, so no name is known.
  return false;
}
