/*
 * Writes a .reg text of two string values; a line break passes through unescaped, so
 * RegistryCanName has to be asked first.
 */
#include "host/RegistryText.h"

namespace rulekit {

// The registry file that names the installation, in the registry editor's format.
std::string RegistryText(const std::string& data, const std::string& map) {
  // The format escapes backslash and quote within a value: D:\a becomes D:\\a.
  auto quoted = [](const std::string& path) {
    std::string out;
    for (char c : path) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  };
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\n"
         "\"InstalledData\"=\"" +
         quoted(data) +
         "\"\n"
         "\"InstalledMap\"=\"" +
         quoted(map) + "\"\n";
}

bool RegistryCanName(const std::string& path) {
  // Other characters need no check here, being written as they are or escaped.
  return path.find_first_of("\r\n") == std::string::npos;
}

}  // namespace rulekit
