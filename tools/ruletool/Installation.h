// The installed rule files, found through the registry as the module finds
// them: a registry file on Linux, the system registry on Windows.
#ifndef RULETOOL_INSTALLATION_H
#define RULETOOL_INSTALLATION_H

#include <string>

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

// The registry file that names an installation's two files, in the registry
// editor's format: what the module reads on Linux, what `reg import` takes
// on Windows.
std::string RegistryText(const std::string& data, const std::string& map);
// Whether a registry file can name `path`: its values are one line each, so
// a path that holds a line break cannot be written.
bool RegistryCanName(const std::string& path);

}  // namespace ruletool

#endif  // RULETOOL_INSTALLATION_H
