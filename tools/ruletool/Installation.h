// The installed rule files, found through the registry as the module finds
// them: a registry file on Linux, the system registry on Windows.
#ifndef RULETOOL_INSTALLATION_H
#define RULETOOL_INSTALLATION_H

#include <string>

#include "host/RegistryText.h"

namespace ruletool {

struct Installation {
  std::string dataPath;  // InstalledData
  std::string mapPath;   // InstalledMap
};

// Makes `file` the registry that the module reads, where the registry is a
// file (Linux). Answers false with `error` saying why where it is not.
bool SelectRegistry(const std::string& file, std::string* error);

// Reads the rules key of the registry that the module would read. Answers
// false with `error` saying what is missing.
bool FindInstallation(Installation* installation, std::string* error);

}  // namespace ruletool

#endif  // RULETOOL_INSTALLATION_H
