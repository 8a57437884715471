/*
 * Loads the rule module with dlopen and takes its reader from the exported GetRuleReader; a step
 * that fails leaves its reason in m_error, and the destructor closes the handle.
 */
#include "HostLibrary.h"

#include <dlfcn.h>

#include "RuleVersion.h"

HostLibrary::HostLibrary(const std::string& path) {
  const char* name = path.empty() ? RULE_MODULE_FILE_NAME : path.c_str();
  m_handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    m_error = dlerror();
    return;
  }
  using GetRuleReaderProc = RuleReader* (*)();
  auto getRuleReader = reinterpret_cast<GetRuleReaderProc>(dlsym(m_handle, "GetRuleReader"));
  if (getRuleReader == nullptr) {
    m_error = std::string(name) + ": no GetRuleReader";
    return;
  }
  m_reader = getRuleReader();
}

HostLibrary::~HostLibrary() {
  if (m_handle != nullptr) dlclose(m_handle);
}
