#include <filesystem>

#include "language/RuleLanguage.h"
#include "model/FileIo.h"

namespace rulekit {

bool ParseIdLock(const std::string& text, IdLock* lock) {
  lock->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.rfind(' ');
    if (blank == std::string::npos || blank == 0) return false;
    char* last = nullptr;
    const unsigned long id = std::strtoul(line.c_str() + blank + 1, &last, 10);
    if (*last != 0 || id > 0xFFFF || last == line.c_str() + blank + 1) return false;
    (*lock)[line.substr(0, blank)] = static_cast<uint16_t>(id);
  }
  return true;
}

std::string IdLockPath(const std::string& source) {
  return std::filesystem::path(source).replace_extension(".ids").string();
}

bool ReadIdLockFile(const std::string& path, IdLock* lock, std::string* error) {
  lock->clear();
  if (!std::filesystem::exists(path)) return true;
  std::string text;
  std::string why;
  if (!ReadWholeFile(path, &text, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  if (!ParseIdLock(text, lock)) {
    *error = path + " holds lines other than 'NAME ID'";
    return false;
  }
  return true;
}

std::string IdLockText(const IdLock& lock) {
  std::string text =
      "# The rule ids that ruletool compile gave rules written without one, by name.\n"
      "# Keep this file with the source: each rule keeps its id as others come and go.\n";
  for (const auto& [name, id] : lock) text += name + " " + std::to_string(id) + "\n";
  return text;
}

}  // namespace rulekit
