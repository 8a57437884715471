/*
 * Reads a rule map with one fscanf per entry and skips by hand what the format cannot consume. The
 * first entry of a name wins; later ones are dropped.
 */
#include "FormattedRuleMap.h"

#include <cctype>
#include <set>

namespace comparison {

namespace {

void SkipLine(FILE* stream) {
  int c;
  do {
    c = getc(stream);
  } while (c != EOF && c != '\n');
}

// Tells a name of exactly 255 bytes from a longer one by the next character. The white space that
// ends the name is put back for the next fscanf.
bool SkipOverlongName(FILE* stream) {
  int c = getc(stream);
  if (c == EOF) return false;
  if (std::isspace(c)) {
    ungetc(c, stream);
    return false;
  }
  do {
    c = getc(stream);
  } while (c != EOF && !std::isspace(c));
  if (c != EOF) ungetc(c, stream);
  return true;
}

}  // namespace

std::vector<std::pair<std::string, unsigned short>> ReadRuleMapFormatted(FILE* stream) {
  std::vector<std::pair<std::string, unsigned short>> names;
  std::set<std::string> seen;
  for (;;) {
    int number = 0;
    char name[256];
    const int fields = fscanf(stream, "%d=%255s", &number, name);
    if (fields == EOF) return names;
    if (fields == 0) {
      SkipLine(stream);
      continue;
    }
    // The length test runs before the insert, so a name cut at 255 bytes is never recorded as
    // seen.
    if (fields == 2 && !SkipOverlongName(stream) && seen.insert(name).second) {
      names.emplace_back(name, static_cast<unsigned short>(number));
    }
  }
}

}  // namespace comparison
