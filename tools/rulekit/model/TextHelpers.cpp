/*
 * Turns digits, numbers and byte strings into the forms that reports print, keeping no state
 * between calls. Utf8SequenceLength alone decides what is well formed: ValidUtf8 steps through a
 * text by its answers, and JsonString escapes what ValidUtf8 returns. Offset and PciListText print
 * their hex through Hex.
 */
#include "model/TextHelpers.h"

#include <cstdio>

namespace rulekit {

// When the answer is false, `*digit` keeps its old value.
bool DigitValue(char c, bool hex, unsigned* digit) {
  if (c >= '0' && c <= '9') {
    *digit = static_cast<unsigned>(c - '0');
  } else if (hex && c >= 'a' && c <= 'f') {
    *digit = static_cast<unsigned>(c - 'a' + 10);
  } else if (hex && c >= 'A' && c <= 'F') {
    *digit = static_cast<unsigned>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  // The second search cannot fail, as a non-blank was found above.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

size_t Utf8SequenceLength(const unsigned char* text, size_t size) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  // The second byte's range depends on the first, which rules out overlong
  // forms, surrogates and values past U+10FFFF; later bytes are 0x80..0xBF.
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 to E0 9F would spell values below U+0800, which two bytes can hold.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 and up would spell the surrogates from U+D800.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so that no byte past the end is read.
  if (size < length || text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

std::string ValidUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a cut-short E2 82 gives two replacement characters.
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not pass for control characters below 0x20.
  for (unsigned char c : ValidUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Offset(uint64_t offset) {
  return std::to_string(offset) + " (" + Hex(offset) + ")";
}

std::string PciListText(const uint16_t* values, size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    // Five values 1 to 5 give "[0x1:0x2:0x3:0x4, 0x5]".
    text += i == 0 ? "" : (i % 4 == 0 ? ", " : ":");
    text += values[i] == 0xFFFF ? "*" : Hex(values[i]);
  }
  return text + "]";
}

}  // namespace rulekit
