// The common library's own members of the string and the registry key, on
// Windows: the key reads the real registry, and only reads it.
#include "OrvColib.h"

#include <vector>

namespace {

bool IsPredefinedRoot(HKEY hKey) {
  return hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE ||
         hKey == HKEY_USERS || hKey == HKEY_CURRENT_CONFIG;
}

// Closes a handle that the key opened; the predefined roots are the process's
// and stay open.
void CloseHandleOf(HKEY hKey) {
  if (hKey != nullptr && !IsPredefinedRoot(hKey)) RegCloseKey(hKey);
}

const WCHAR* WideOf(const COrvString& string) {
  return AsWideChars(static_cast<const unsigned short*>(string));
}

// Reads the string value `name` of `hKey` into `text`, its type into `type`.
// A value may change between asking its size and reading it, so a value that
// grew is asked again.
bool QueryString(HKEY hKey, const WCHAR* name, std::vector<WCHAR>* text, DWORD* type) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(hKey, name, nullptr, type, nullptr, &bytes);
    if (status != ERROR_SUCCESS || (*type != REG_SZ && *type != REG_EXPAND_SZ)) return false;
    // Room for a terminating zero that the stored value may lack.
    text->assign(bytes / sizeof(WCHAR) + 1, 0);
    status =
        RegQueryValueExW(hKey, name, nullptr, type, reinterpret_cast<BYTE*>(text->data()), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || (*type != REG_SZ && *type != REG_EXPAND_SZ)) return false;
    (*text)[bytes / sizeof(WCHAR)] = 0;
    return true;
  }
  return false;
}

// Expands the environment variables of `text` in place.
bool Expand(std::vector<WCHAR>* text) {
  std::vector<WCHAR> expanded(text->size());
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD needed = ExpandEnvironmentStringsW(text->data(), expanded.data(),
                                                   static_cast<DWORD>(expanded.size()));
    if (needed == 0) return false;
    if (needed <= expanded.size()) {
      text->swap(expanded);
      return true;
    }
    expanded.assign(needed, 0);
  }
  return false;
}

}  // namespace

COrvString::COrvString(unsigned short* const text) {
  *this = text;
}

COrvRegKey::COrvRegKey() : m_hKey(nullptr), m_bFlag(0), m_data1(0), m_data2(0) {}

COrvRegKey::~COrvRegKey() {
  if (m_bFlag != 0) CloseHandleOf(m_hKey);
}

bool COrvRegKey::Open(HKEY root, const COrvString& path, bool readOnly) {
  if (m_bFlag != 0) CloseHandleOf(m_hKey);
  m_hKey = nullptr;
  m_bFlag = 0;
  const REGSAM access = readOnly ? KEY_READ : KEY_READ | KEY_WRITE;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, WideOf(path), 0, access, &opened) != ERROR_SUCCESS) return false;
  m_hKey = opened;
  m_bFlag = 1;
  return true;
}

bool COrvRegKey::GetValue(const COrvString& name, COrvString& value) {
  if (m_bFlag == 0) return false;
  std::vector<WCHAR> text;
  DWORD type = REG_NONE;
  if (!QueryString(m_hKey, WideOf(name), &text, &type)) return false;
  if (type == REG_EXPAND_SZ && !Expand(&text)) return false;
  value = reinterpret_cast<const unsigned short*>(text.data());
  return true;
}

extern "C" UINT GetCodePage(UINT localeId) {
  // The locale's ANSI code page, as a number; 0 (CP_ACP) for a locale that has
  // none, which converts in the system's ANSI code page.
  DWORD codePage = 0;
  if (GetLocaleInfoW(localeId, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0) {
    return GetACP();
  }
  return codePage;
}
