// The installed rule files, found through the registry file as the module
// finds them.
#ifndef RULETOOL_INSTALLATION_H
#define RULETOOL_INSTALLATION_H

#include <string>

namespace ruletool {

struct Installation {
  std::string dataPath;  // InstalledData
  std::string mapPath;   // InstalledMap
};

// Reads the rules key of the registry file that the module would read.
// Answers false with `error` saying what is missing.
bool FindInstallation(Installation* installation, std::string* error);

}  // namespace ruletool

#endif  // RULETOOL_INSTALLATION_H
