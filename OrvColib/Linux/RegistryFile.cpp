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

// The UTF-8 bytes from `start` to `end` as 16-bit text, appended to *text;
// each byte that starts no valid sequence becomes U+FFFD.
void DecodeUtf8(const std::string& bytes, size_t start, size_t end, WideText* text) {
  for (size_t i = start; i < end;) {
    const size_t length = SequenceLength(static_cast<unsigned char>(bytes[i]));
    const long codePoint = length == 0 || i + length > end ? -1 : DecodeSequence(bytes, i, length);
    if (codePoint < 0) {
      text->push_back(kReplacement);
      ++i;
      continue;
    }
    AppendCodePoint(codePoint, text);
    i += length;
  }
}

bool IsBlank(unsigned short c) {
  return c == ' ' || c == '\t' || c == '\r';
}

void Trim(WideText* line) {
  size_t begin = 0;
  size_t end = line->size();
  while (begin < end && IsBlank((*line)[begin])) ++begin;
  while (end > begin && IsBlank((*line)[end - 1])) --end;
  line->erase(end);
  line->erase(0, begin);
}

WideText Trimmed(WideText text) {
  Trim(&text);
  return text;
}

// The file's lines, one at a time, each decoded only when the caller wants
// it by its first character: reading a file costs its bytes and one line,
// however its bytes are laid out. The text is UTF-16LE after its byte order
// mark, otherwise UTF-8 (after one, if it has one).
class LineReader {
 public:
  explicit LineReader(const std::string& bytes) : m_bytes(bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
      m_unit = 2;
      m_pos = 2;
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      m_pos = 3;
    }
  }

  // Which lines are decoded, by the first character after the blanks.
  enum class Want { kAll, kKeys, kKeysAndValues };

  // The next line, without its line break and the blanks around it, or
  // empty when it is not wanted; false after the last one.
  bool Next(Want want, WideText* line) {
    if (m_pos > m_bytes.size()) return false;
    size_t end = m_pos;
    while (end + m_unit <= m_bytes.size() && UnitAt(end) != '\n') end += m_unit;
    line->clear();
    if (Wanted(want, end)) Decode(end, line);
    Trim(line);
    // Past the line break; past the end when the line had none.
    m_pos = end + m_unit <= m_bytes.size() ? end + m_unit : m_bytes.size() + 1;
    return true;
  }

 private:
  unsigned short UnitAt(size_t at) const {
    const auto low = static_cast<unsigned char>(m_bytes[at]);
    if (m_unit == 1) return low;
    return static_cast<unsigned short>(low | (static_cast<unsigned char>(m_bytes[at + 1]) << 8));
  }

  bool Wanted(Want want, size_t end) const {
    size_t at = m_pos;
    while (at < end && IsBlank(UnitAt(at))) at += m_unit;
    if (want == Want::kAll || at == end) return true;
    const unsigned short first = UnitAt(at);
    return first == '[' || (want == Want::kKeysAndValues && (first == '"' || first == '@'));
  }

  void Decode(size_t end, WideText* line) const {
    line->reserve((end - m_pos) / m_unit);
    if (m_unit == 1) {
      DecodeUtf8(m_bytes, m_pos, end, line);  // no byte of a multi-byte sequence is a line break
      return;
    }
    for (size_t at = m_pos; at < end; at += 2) line->push_back(UnitAt(at));
  }

  const std::string& m_bytes;
  size_t m_unit = 1;  // bytes a code unit: 1 for UTF-8, 2 for UTF-16LE
  size_t m_pos = 0;   // the next line's first byte; past the end after the last line
};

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
  LineReader lines(fileBytes);
  WideText line;
  bool any = false;
  while ((any = lines.Next(LineReader::Want::kAll, &line)) && line.empty()) {
  }
  if (!any ||
      (line != Widen("Windows Registry Editor Version 5.00") && line != Widen("REGEDIT4"))) {
    return false;
  }

  const WideText wanted = FoldCase(Widen("HKEY_LOCAL_MACHINE\\") + WithoutTrailingSeparator(path));
  const WideText below = wanted + Widen("\\");
  bool found = false;
  bool inKey = false;
  values->clear();
  while (lines.Next(inKey ? LineReader::Want::kKeysAndValues : LineReader::Want::kKeys, &line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        inKey = false;
        continue;
      }
      const WideText key =
          FoldCase(WithoutTrailingSeparator(Trimmed(line.substr(1, line.size() - 2))));
      inKey = key == wanted;
      found = found || inKey || key.compare(0, below.size(), below) == 0;
      continue;
    }
    if (inKey && (line[0] == '"' || line[0] == '@')) ReadValueLine(line, values);
  }
  return found;
}

}  // namespace registry
