// The registry of the common library's stand-in: HKEY_LOCAL_MACHINE read from
// a registry file in the registry editor's export format.
//
//   Windows Registry Editor Version 5.00        (or REGEDIT4)
//   ; a comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Product]
//   "Name"="text with \\ and \" escaped"
//   @="the default value"
//   "Count"=dword:00000001                      (exists, but is not a string)
//
// UTF-16LE with a byte order mark, or UTF-8 with or without one; lines end in
// LF or CR LF. Key and value names match without regard to ASCII case. A line
// that fits none of these forms is ignored.
#ifndef ORV_REGISTRY_FILE_H
#define ORV_REGISTRY_FILE_H

#include <map>
#include <string>

namespace registry {

using WideText = std::basic_string<unsigned short>;

struct Value {
  bool isString = false;
  WideText text;  // the string's text; empty for other kinds
};

// The values of one key, by name folded to lower case ("" for the default).
using Values = std::map<WideText, Value>;

// The registry file to read: $ORV_REGISTRY, or /etc/orv/registry.reg.
std::string RegistryFilePath();

// Finds the key `path` ("SOFTWARE\\Maker", without the root) under
// HKEY_LOCAL_MACHINE in the file's bytes. A key exists when a key line names
// it or a key below it. Answers false when the bytes are not a registry file
// or the key does not exist.
bool FindKey(const std::string& fileBytes, const WideText& path, Values* values);

// Folds ASCII letters to lower case, as the registry compares names.
WideText FoldCase(const WideText& text);

}  // namespace registry

#endif  // ORV_REGISTRY_FILE_H
