#include "TemporaryInstallation.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Installation.h"
#include "model/FileIo.h"

namespace ruletool {

bool TemporaryInstallation::Install(const std::string& data, const std::string& map,
                                    std::string* error) {
  std::error_code failed;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
  if (failed) temporary = "/tmp";
  const std::filesystem::path base = temporary / "ruletool-XXXXXX";
  std::string folder = base.string();
  if (mkdtemp(&folder[0]) == nullptr) {
    *error = "cannot make a folder for the installation under " + base.parent_path().string();
    return false;
  }
  m_folder = folder;
  const std::string dataPath = folder + "/rules.dat";
  const std::string mapPath = folder + "/rules.map";
  m_registry = folder + "/registry.reg";
  std::string why;
  if (!rulekit::WriteFiles(
          {{dataPath, data}, {mapPath, map}, {m_registry, RegistryText(dataPath, mapPath)}},
          &why)) {
    *error = "cannot write the installation: " + why;
    return false;
  }
  const char* before = std::getenv("ORV_REGISTRY");
  m_hadBefore = before != nullptr;
  if (m_hadBefore) m_before[0] = before;
  setenv("ORV_REGISTRY", m_registry.c_str(), 1);
  m_installed = true;
  return true;
}

TemporaryInstallation::~TemporaryInstallation() {
  if (m_installed) {
    if (m_hadBefore) {
      setenv("ORV_REGISTRY", m_before[0].c_str(), 1);
    } else {
      unsetenv("ORV_REGISTRY");
    }
  }
  std::error_code ignored;
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace ruletool
