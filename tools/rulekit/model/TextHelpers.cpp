#include "model/TextHelpers.h"

#include <cstdio>

namespace rulekit {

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

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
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
    text += i == 0 ? "" : (i % 4 == 0 ? ", " : ":");
    text += values[i] == 0xFFFF ? "*" : Hex(values[i]);
  }
  return text + "]";
}

}  // namespace rulekit
