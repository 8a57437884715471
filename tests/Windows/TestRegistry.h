// The registry that the module reads, as the tests write it: the rules key
// under HKEY_LOCAL_MACHINE of the build's private Wine prefix. Each object
// starts from no rules key and removes it again, so that no test depends on
// another's registry state.
#ifndef TESTS_TEST_REGISTRY_H
#define TESTS_TEST_REGISTRY_H

#include <filesystem>
#include <optional>
#include <string>

#include "OrvPlatform.h"

class TestRegistry {
 public:
  explicit TestRegistry(const std::string&) { Remove(); }
  ~TestRegistry() { Remove(); }
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // The rules key with whichever of the two values are given. Paths are
  // UTF-8, as the tests write them.
  void WriteRules(const std::optional<std::string>& data,
                  const std::optional<std::string>& map) const {
    std::optional<std::wstring> wideData;
    std::optional<std::wstring> wideMap;
    if (data) wideData = Wide(*data);
    if (map) wideMap = Wide(*map);
    WriteRulesWide(wideData, wideMap);
  }
  // The same with paths of any wide text, also text that no narrow text gives.
  void WriteRulesWide(const std::optional<std::wstring>& data,
                      const std::optional<std::wstring>& map) const {
    Remove();
    if (data) SetValue(L"InstalledData", REG_SZ, *data);
    if (map) SetValue(L"InstalledMap", REG_SZ, *map);
  }
  // Sets the value `name` of the rules key, made when missing, to `text` as a
  // value of `type`. Answers whether it could.
  bool SetValue(const wchar_t* name, DWORD type, const std::wstring& text) const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const LONG status =
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }
  void RemoveRulesKey() const { Remove(); }
  // No registry to speak of: the same as no rules key.
  void Remove() const { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRulesKey); }

 private:
  static constexpr const wchar_t* kRulesKey = L"SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules";

  static std::wstring Wide(const std::string& utf8) {
    return std::filesystem::u8path(utf8).wstring();
  }
};

#endif  // TESTS_TEST_REGISTRY_H
