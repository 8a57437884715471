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

}  // namespace

HostLibrary::HostLibrary(const std::string& path) {
  const std::string name = path.empty() ? RULE_MODULE_FILE_NAME : path;
  HMODULE module = LoadLibraryA(name.c_str());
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
