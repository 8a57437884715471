#include "HostLibrary.h"

#include <cstdio>

#include "OrvPlatform.h"
#include "RuleVersion.h"

namespace {

// The system's text for the last error, or its number.
std::string LastErrorText() {
  const DWORD code = GetLastError();
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    message = number;
  }
  return message;
}

// The full path of `path`: a bare file name (the module's own when `path` is
// empty) beside this program, as the loader would find it first; any other
// path as the current folder makes it.
std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 4];
  if (path.find_first_of("\\/:") == std::string::npos) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    const std::string own(buffer, length < sizeof buffer ? length : 0);
    const size_t slash = own.find_last_of("\\/");
    const std::string folder =
        slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
    return folder + (path.empty() ? RULE_MODULE_FILE_NAME : path);
  }
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : path;
}

}  // namespace

HostLibrary::HostLibrary(const std::string& path) {
  // By its full path, with the DLLs that it imports (OrvColib.dll) looked
  // for beside it and in the system's folder only: never in the current
  // folder, where anyone could have put one.
  const std::string name = FullPath(path);
  HMODULE module = LoadLibraryExA(name.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    m_error = name + ": " + LastErrorText();
    return;
  }
  m_handle = module;
  using GetRuleReaderProc = RuleReader* (*)();
  auto getRuleReader = reinterpret_cast<GetRuleReaderProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetRuleReader")));
  if (getRuleReader == nullptr) {
    m_error = name + ": no GetRuleReader";
    return;
  }
  m_reader = getRuleReader();
}

HostLibrary::~HostLibrary() {
  if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(m_handle));
}
