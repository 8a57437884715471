// Loads the module the way a host does: dlopen and dlsym on Linux, LoadLibrary
// and GetProcAddress on Windows, then GetRuleReader.
#ifndef RULETOOL_HOST_LIBRARY_H
#define RULETOOL_HOST_LIBRARY_H

#include <string>

#include "ORVRuleReader.h"

class HostLibrary {
 public:
  // Loads the library at `path`, or by its file name (the SONAME, or Rule.dll)
  // when `path` is empty.
  explicit HostLibrary(const std::string& path);
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  // The library's reader, or null when loading failed (Error() says why).
  RuleReader* Reader() const { return m_reader; }
  const std::string& Error() const { return m_error; }

 private:
  void* m_handle = nullptr;
  RuleReader* m_reader = nullptr;
  std::string m_error;
};

#endif  // RULETOOL_HOST_LIBRARY_H
