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

bool FindInstallation(Installation* installation, std::string* error) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    *error = "the registry has no key HKEY_LOCAL_MACHINE\\" + Narrow(kRulesKey);
    return false;
  }
  const bool found = StringValue(key, L"InstalledData", &installation->dataPath, error) &&
                     StringValue(key, L"InstalledMap", &installation->mapPath, error);
  RegCloseKey(key);
  return found;
}

}  // namespace ruletool
