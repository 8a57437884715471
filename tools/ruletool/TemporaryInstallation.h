// Rules installed for as long as the object lives: their data and map files
// in a folder of their own, named to the module through the platform's
// registry (a registry file on Linux, the system registry on Windows), as
// an installer would. What the registry held before comes back at the end,
// also when the process is ended from outside (Ctrl+C, SIGTERM).
#ifndef RULETOOL_TEMPORARY_INSTALLATION_H
#define RULETOOL_TEMPORARY_INSTALLATION_H

#include <string>

namespace ruletool {

class TemporaryInstallation {
 public:
  TemporaryInstallation() = default;
  ~TemporaryInstallation();
  TemporaryInstallation(const TemporaryInstallation&) = delete;
  TemporaryInstallation& operator=(const TemporaryInstallation&) = delete;

  // Writes the rule data `data` and the map `map` and names them in the
  // registry; false with `error` saying what failed.
  bool Install(const std::string& data, const std::string& map, std::string* error);

 private:
  std::string m_folder;
  std::string m_registry;    // the registry file (Linux)
  bool m_hadBefore = false;  // what the registry named before (ORV_REGISTRY, or the values)
  std::string m_before[2];
  bool m_installed = false;
  int m_signalSlot = -1;  // where the handler of ending signals finds it
};

}  // namespace ruletool

#endif  // RULETOOL_TEMPORARY_INSTALLATION_H
