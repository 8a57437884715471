// The common library's wide string and registry key, as far as the rule
// module uses them. Some members are defined and exported by the rule module
// itself (marked ORV_MODULE_MEMBER); the rest are the common library's own.
#ifndef ORV_COLIB_H
#define ORV_COLIB_H

#include <string>

#include "OrvPlatform.h"

#define ORV_COLIB_API ORV_EXPORT

// Building the common library's stand-in, the module's members are copies of
// its own that it keeps hidden, so that it never depends on the module and
// each member has exactly one exported definition.
#if defined(ORV_COLIB_BUILDING)
#define ORV_MODULE_MEMBER ORV_HIDDEN
#else
#define ORV_MODULE_MEMBER
#endif

// A string of unsigned 16-bit characters, which it does not interpret.
class ORV_COLIB_API COrvString {
 public:
  // An empty string that holds no storage.
  ORV_MODULE_MEMBER COrvString();
  // Holds `text` up to its first zero character.
  COrvString(unsigned short* const text);
  // Holds the other string's text up to its first zero character.
  ORV_MODULE_MEMBER COrvString(const COrvString& other);
  ORV_MODULE_MEMBER ~COrvString();

  ORV_MODULE_MEMBER COrvString& operator=(const COrvString& other);
  // `text` must not be null.
  ORV_MODULE_MEMBER COrvString& operator=(const unsigned short* text);

  // The zero-terminated characters, never null; valid until the string is
  // next changed or destroyed.
  ORV_MODULE_MEMBER operator const unsigned short*() const;

  ORV_MODULE_MEMBER void Empty();
  ORV_MODULE_MEMBER int IsEmpty() const;
  // The number of characters, zero characters within the content included.
  ORV_MODULE_MEMBER unsigned int Length() const;

 private:
  std::basic_string<unsigned short> m_str;
};

// A registry key.
class ORV_COLIB_API COrvRegKey {
 public:
  // A key that is not open.
  COrvRegKey();
  // A key that holds `hKey`; nothing is opened, checked or duplicated.
  ORV_MODULE_MEMBER COrvRegKey(HKEY hKey);
  // Releases what the key holds.
  virtual ~COrvRegKey();

  // Copies the handle and the other fields; the handle held before is neither
  // closed nor released, and the copied one is not duplicated.
  ORV_MODULE_MEMBER COrvRegKey& operator=(const COrvRegKey& other);
  ORV_MODULE_MEMBER COrvRegKey& operator=(HKEY hKey);

  // Opens the key at `path` under `root`. Answers false when it does not exist.
  bool Open(HKEY root, const COrvString& path, bool readOnly);
  // Puts the text of the string value `name` of the open key into `value`.
  // Answers false, leaving `value` alone, when the key is not open or has no
  // string value of that name ("" names the default value).
  bool GetValue(const COrvString& name, COrvString& value);

  COrvRegKey(const COrvRegKey&) = delete;

 protected:
  HKEY m_hKey;
  unsigned char m_bFlag;  // 1: the key holds a handle
  int m_data1;
  int m_data2;
  COrvString m_strData;
};

// The code page of narrow text for `localeId`: UTF-8 on Linux, the system's
// ANSI code page on Windows.
extern "C" ORV_COLIB_API UINT GetCodePage(UINT localeId);

#endif  // ORV_COLIB_H
