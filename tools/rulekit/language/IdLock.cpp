#include <filesystem>

#include "language/Lexer.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"

namespace rulekit {

namespace {

// A line that starts with a quoted name: "NAME" ID, read by the language's
// lexer, escapes and all.
bool ParseQuotedLine(const std::string& line, IdLock* lock) {
  Lexer lexer(line);
  SourceToken name;
  SourceToken id;
  SourceToken end;
  Diagnostic error;
  if (!lexer.Next(&name, &error) || name.type != TokenType::kName || !lexer.Next(&id, &error) ||
      id.type != TokenType::kNumber || id.number > 0xFFFF || !lexer.Next(&end, &error) ||
      end.type != TokenType::kEnd) {
    return false;
  }
  (*lock)[name.text] = static_cast<uint16_t>(id.number);
  return true;
}

// A name as the lock writes it: as it is, the way lock files have always
// held names, but for one that the reader would take for a comment or a
// quoted name, which is written quoted as the language writes it.
std::string LockName(const std::string& name) {
  return name[0] == '#' || name[0] == '"' ? NameText(name) : name;
}

}  // namespace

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
    if (line[0] == '"') {
      if (!ParseQuotedLine(line, lock)) return false;
      continue;
    }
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
  for (const auto& [name, id] : lock) text += LockName(name) + " " + std::to_string(id) + "\n";
  return text;
}

}  // namespace rulekit
