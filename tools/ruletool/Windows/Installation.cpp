#include "Installation.h"

#include <vector>

#include "OrvPlatform.h"

namespace ruletool {

namespace {

const wchar_t kRulesKey[] = L"SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules";

// Narrow text in the system's ANSI code page, as the module converts paths.
std::string Narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size) - 1);
  return narrow;
}

bool StringValue(HKEY key, const wchar_t* name, std::string* text, std::string* error) {
  const std::string narrowName = Narrow(name);
  // REG_EXPAND_SZ values pass as REG_SZ, expanded.
  const DWORD types = RRF_RT_REG_SZ;
  DWORD bytes = 0;
  if (RegGetValueW(key, nullptr, name, types, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    *error = "the rules key has no string value " + narrowName;
    return false;
  }
  std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key, nullptr, name, types, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
    *error = "cannot read the value " + narrowName + " of the rules key";
    return false;
  }
  *text = Narrow(value.data());
  return true;
}

}  // namespace

bool SelectRegistry(const std::string&, std::string* error) {
  *error =
      "--registry names a registry file, which only Linux uses; on Windows the module reads "
      "the system registry (register an installation with reg add)";
  return false;
}

namespace {

// The registry view that this program reads, and the Rule.dll beside it,
// which is built for the same architecture: 32-bit programs on 64-bit
// Windows read the 32-bit view (WOW6432Node).
constexpr const char* kOwnBits = sizeof(void*) == 8 ? "64" : "32";
constexpr const char* kOtherBits = sizeof(void*) == 8 ? "32" : "64";
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// Why the rules key is missing: when the other view holds it, which view,
// which one this Rule.dll reads and how to write that one.
std::string MissingKey() {
  std::string why = "the registry has no key HKEY_LOCAL_MACHINE\\" + Narrow(kRulesKey);
  HKEY other = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, KEY_READ | kOtherView, &other) ==
      ERROR_SUCCESS) {
    RegCloseKey(other);
    why += std::string(" in the ") + kOwnBits + "-bit view of the registry, which this " +
           kOwnBits + "-bit Rule.dll reads; the " + kOtherBits + "-bit view holds it, for a " +
           kOtherBits +
           "-bit Rule.dll (register the installation with reg add ... /reg:" + kOwnBits + ")";
  }
  return why;
}

}  // namespace

bool FindInstallation(Installation* installation, std::string* error) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    *error = MissingKey();
    return false;
  }
  const bool found = StringValue(key, L"InstalledData", &installation->dataPath, error) &&
                     StringValue(key, L"InstalledMap", &installation->mapPath, error);
  RegCloseKey(key);
  return found;
}

}  // namespace ruletool
