#include "RegistryFile.h"

#include <cstdlib>
#include <vector>

namespace registry {

namespace {

const unsigned short kReplacement = 0xFFFD;

WideText Widen(const char* ascii) {
  WideText text;
  while (*ascii != 0) text.push_back(static_cast<unsigned char>(*ascii++));
  return text;
}

// The length of the UTF-8 sequence that `lead` starts; 0 when it starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of the `length`-byte sequence at bytes[at]; -1 when it is
// cut short, overlong, a surrogate or beyond U+10FFFF.
long DecodeSequence(const std::string& bytes, size_t at, size_t length) {
  static const long kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  if (at + length > bytes.size()) return -1;
  long codePoint = static_cast<unsigned char>(bytes[at]) & kLeadBits[length];
  for (size_t i = 1; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at + i]);
    if ((byte & 0xC0) != 0x80) return -1;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  if (codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return -1;
  }
  return codePoint;
}

void AppendCodePoint(long codePoint, WideText* text) {
  if (codePoint < 0x10000) {
    text->push_back(static_cast<unsigned short>(codePoint));
    return;
  }
  codePoint -= 0x10000;
  text->push_back(static_cast<unsigned short>(0xD800 + (codePoint >> 10)));
  text->push_back(static_cast<unsigned short>(0xDC00 + (codePoint & 0x3FF)));
}

// UTF-8 to 16-bit text; each byte that starts no valid sequence becomes U+FFFD.
WideText DecodeUtf8(const std::string& bytes, size_t start) {
  WideText text;
  for (size_t i = start; i < bytes.size();) {
    const size_t length = SequenceLength(static_cast<unsigned char>(bytes[i]));
    const long codePoint = length == 0 ? -1 : DecodeSequence(bytes, i, length);
    if (codePoint < 0) {
      text.push_back(kReplacement);
      ++i;
      continue;
    }
    AppendCodePoint(codePoint, &text);
    i += length;
  }
  return text;
}

// The file's text: UTF-16LE after its byte order mark, otherwise UTF-8.
WideText DecodeFile(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    WideText text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<unsigned short>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
  }
  const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  return DecodeUtf8(bytes, bom ? 3 : 0);
}

bool IsBlank(unsigned short c) { return c == ' ' || c == '\t' || c == '\r'; }

WideText Trim(const WideText& line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

std::vector<WideText> Lines(const WideText& text) {
  std::vector<WideText> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return lines;
}

// Reads a quoted text with \\ and \" escapes from `line` at `*pos` (on the
// opening quote) and moves past the closing quote. False when it is unclosed.
bool ReadQuoted(const WideText& line, size_t* pos, WideText* text) {
  text->clear();
  for (size_t i = *pos + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      *pos = i + 1;
      return true;
    }
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      ++i;
    }
    text->push_back(line[i]);
  }
  return false;
}

// Takes a value line of the current key into `values`; ignores a line that
// fits no value form.
void ReadValueLine(const WideText& line, Values* values) {
  WideText name;
  size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, &pos, &name)) {
    return;
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '=') return;
  ++pos;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size()) return;

  const WideText key = FoldCase(name);
  if (line[pos] == '-' && pos + 1 == line.size()) {
    values->erase(key);  // "Name"=- deletes the value
    return;
  }
  Value value;
  if (line[pos] == '"') {
    if (!ReadQuoted(line, &pos, &value.text)) return;
    value.isString = true;
  }
  (*values)[key] = value;
}

WideText WithoutTrailingSeparator(WideText path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::string RegistryFilePath() {
  const char* path = std::getenv("ORV_REGISTRY");
  return path != nullptr && *path != 0 ? path : "/etc/orv/registry.reg";
}

WideText FoldCase(const WideText& text) {
  WideText folded = text;
  for (unsigned short& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned short>(c - 'A' + 'a');
  }
  return folded;
}

bool FindKey(const std::string& fileBytes, const WideText& path, Values* values) {
  const std::vector<WideText> lines = Lines(DecodeFile(fileBytes));
  size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first == lines.size() ||
      (lines[first] != Widen("Windows Registry Editor Version 5.00") &&
       lines[first] != Widen("REGEDIT4"))) {
    return false;
  }

  const WideText wanted = FoldCase(Widen("HKEY_LOCAL_MACHINE\\") + WithoutTrailingSeparator(path));
  const WideText below = wanted + Widen("\\");
  bool found = false;
  bool inKey = false;
  values->clear();
  for (size_t i = first + 1; i < lines.size(); ++i) {
    const WideText& line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        inKey = false;
        continue;
      }
      const WideText key = FoldCase(WithoutTrailingSeparator(Trim(line.substr(1, line.size() - 2))));
      inKey = key == wanted;
      found = found || inKey || key.compare(0, below.size(), below) == 0;
      continue;
    }
    if (inKey && (line[0] == '"' || line[0] == '@')) ReadValueLine(line, values);
  }
  return found;
}

}  // namespace registry
