// UTF-8 conversion in place of the platform's WideCharToMultiByte.
#include <stddef.h>

#include "OrvPlatform.h"

namespace {

const uint32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Takes the code point that starts at text[*pos] and moves *pos past it;
// *invalid is set for an unpaired surrogate, which becomes U+FFFD.
uint32_t NextCodePoint(const WCHAR* text, size_t length, size_t* pos, bool* invalid) {
  uint32_t unit = text[(*pos)++];
  // The caller guarantees *pos < length on entry, so only the second unit of a pair needs a bounds
  // check. When no low surrogate follows, the next unit is left unread and decoded by the next
  // call: D800 0041 gives U+FFFD, then "A".
  if (IsHighSurrogate(unit)) {
    if (*pos < length && IsLowSurrogate(text[*pos])) {
      uint32_t low = text[(*pos)++];
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    *invalid = true;
    return kReplacementCharacter;
  }
  // A low surrogate seen here has no high one before it, since a valid pair is consumed whole
  // above.
  if (!IsLowSurrogate(unit)) return unit;
  *invalid = true;
  return kReplacementCharacter;
}

// Writes the UTF-8 bytes of `codePoint` to `out` (room for 4) and answers how many.
size_t EncodeUtf8(uint32_t codePoint, unsigned char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<unsigned char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  // U+20AC becomes E2 82 AC. Surrogates never reach this branch from NextCodePoint, which has
  // already replaced them.
  if (codePoint < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
  // Zero length is refused and every character yields at least one byte, so a result of 0 always
  // means failure.
  if ((codePage != CP_UTF8 && codePage != CP_ACP) ||
      (dwFlags != 0 && dwFlags != WC_ERR_INVALID_CHARS) || lpDefaultChar != nullptr ||
      lpUsedDefaultChar != nullptr || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    return 0;
  }
  size_t length = static_cast<size_t>(cchWideChar);
  if (cchWideChar == -1) {
    length = 0;
    while (lpWideCharStr[length] != 0) ++length;
    // "A" with a count of -1 thus has length 2 and yields 2 bytes. With an explicit count no
    // terminator is added.
    ++length;  // the terminating zero character is converted too
  }

  size_t written = 0;
  for (size_t pos = 0; pos < length;) {
    unsigned char bytes[4];
    bool invalid = false;
    size_t count = EncodeUtf8(NextCodePoint(lpWideCharStr, length, &pos, &invalid), bytes);
    // This also applies when only the size is asked for.
    if (invalid && dwFlags == WC_ERR_INVALID_CHARS) return 0;
    // Keeps the total within the int that is returned.
    if (written + count > static_cast<size_t>(INT32_MAX)) return 0;
    if (cbMultiByte > 0) {
      // Tested per whole character, so no sequence is cut in half, but characters already written
      // stay in the buffer on failure: "a" and U+20AC with room for 3 leave "a" and answer 0.
      if (written + count > static_cast<size_t>(cbMultiByte)) return 0;
      for (size_t i = 0; i < count; ++i) lpMultiByteStr[written + i] = static_cast<char>(bytes[i]);
    }
    written += count;
  }
  return static_cast<int>(written);
}
