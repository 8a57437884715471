/*
 * Puts the rule data and the map into a new folder under the temporary directory and points two
 * values of the machine's rules key at them. Install first keeps what those values held in
 * m_before; the destructor writes that back, or deletes the values when m_hadBefore is false, and
 * then removes the folder. The object therefore has to live as long as anything reads the rules.
 */
#include "TemporaryInstallation.h"

#include <filesystem>
#include <vector>

#include "OrvPlatform.h"
#include "model/FileIo.h"

namespace ruletool {

namespace {

const wchar_t kRulesKey[] = L"SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules";
// The order is shared: index 0 is the data and 1 the map in `paths`, `before` and m_before too.
const wchar_t* const kValues[2] = {L"InstalledData", L"InstalledMap"};

std::wstring Widen(const std::string& text) {
  return std::filesystem::path(text).wstring();
}

std::string Narrow(const std::wstring& text) {
  return std::filesystem::path(text).string();
}

// The string value `name` of `key`, if it has one.
bool ReadValue(HKEY key, const wchar_t* name, std::wstring* text) {
  DWORD type = 0;
  DWORD bytes = 0;
  // A value of another type counts as absent.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  // One element more than the data needs, because a registry string may be stored without its
  // terminating zero: 10 bytes give 6 elements, the last staying zero.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  *text = buffer.data();
  return true;
}

bool WriteValue(HKEY key, const wchar_t* name, const std::wstring& text) {
  // The size counts the terminator: 4 characters make (4 + 1) * 2 = 10 bytes.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
         ERROR_SUCCESS;
}

}  // namespace

bool TemporaryInstallation::Install(const std::string& data, const std::string& map,
                                    std::string* error) {
  std::error_code failed;
  const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  for (unsigned attempt = 0; attempt < 100 && m_folder.empty(); ++attempt) {
    const std::filesystem::path folder =
        base /
        ("ruletool-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
    // False for a folder that already exists, so one left behind under the same process id is
    // passed over and the next number tried.
    if (std::filesystem::create_directory(folder, failed)) m_folder = folder.string();
  }
  if (m_folder.empty()) {
    *error = "cannot make a folder for the installation under " + base.string();
    return false;
  }
  const std::string paths[2] = {m_folder + "\\rules.dat", m_folder + "\\rules.map"};
  std::string why;
  // On failure m_folder stays set, and the destructor clears away whatever was written.
  if (!rulekit::WriteFiles({{paths[0], data}, {paths[1], map}}, &why)) {
    *error = "cannot write the installation: " + why;
    return false;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    *error = "cannot open the registry key HKEY_LOCAL_MACHINE\\" + Narrow(kRulesKey) +
             " to name the installation (ruletool test needs to write it)";
    return false;
  }
  std::wstring before[2];
  // Read before the writes below, which replace these values.
  m_hadBefore = ReadValue(key, kValues[0], &before[0]) && ReadValue(key, kValues[1], &before[1]);
  for (int i = 0; i < 2; ++i) m_before[i] = Narrow(before[i]);
  m_installed =
      WriteValue(key, kValues[0], Widen(paths[0])) && WriteValue(key, kValues[1], Widen(paths[1]));
  RegCloseKey(key);
  if (!m_installed) *error = "cannot write the registry values that name the installation";
  return m_installed;
}

TemporaryInstallation::~TemporaryInstallation() {
  HKEY key = nullptr;
  if (m_installed &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    for (int i = 0; i < 2; ++i) {
      if (m_hadBefore) {
        WriteValue(key, kValues[i], Widen(m_before[i]));
      } else {
        RegDeleteValueW(key, kValues[i]);
      }
    }
    RegCloseKey(key);
  }
  std::error_code ignored;
  // Last, once the registry has been dealt with; errors are ignored, as a destructor must not
  // throw.
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace ruletool
