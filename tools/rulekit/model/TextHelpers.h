// The small text conversions that ruletool's outputs share.
#ifndef RULEKIT_TEXT_HELPERS_H
#define RULEKIT_TEXT_HELPERS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace rulekit {

// The value of digit `c` in decimal, or in hex when `hex`; false when it is none.
bool DigitValue(char c, bool hex, unsigned* digit);
// `text` without the blanks (spaces, tabs, carriage returns) at its ends.
std::string Trimmed(const std::string& text);
// "0x1f": a number as ruletool prints hex.
std::string Hex(uint64_t value);
// The length of the well-formed UTF-8 sequence that starts `text` (of
// `size` bytes, at least 1): 1 to 4, or 0 when its first byte starts none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or cut short).
size_t Utf8SequenceLength(const unsigned char* text, size_t size);
// The text as valid UTF-8: each byte that starts no well-formed sequence
// becomes U+FFFD, as a reader of the reports would show it.
std::string ValidUtf8(const std::string& text);
// The text as a JSON string, quotes included, valid UTF-8.
std::string JsonString(const std::string& text);
// "100 (0x64)": an offset in the rule data file, in decimal as the module's
// reports give it, with hex beside.
std::string Offset(uint64_t offset);

// "[0x1b4:0x42:*:*, 0x1b4:0x43:*:*]": PCI values as the rule language
// writes a list, four to a group, 0xFFFF as the wildcard *.
std::string PciListText(const uint16_t* values, size_t count);

}  // namespace rulekit

#endif  // RULEKIT_TEXT_HELPERS_H
