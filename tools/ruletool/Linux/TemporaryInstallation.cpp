#include "TemporaryInstallation.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Installation.h"
#include "model/FileIo.h"

namespace ruletool {

namespace {

// The installations' folders, for a signal that ends the process to remove
// them: an interrupted `test` leaves nothing behind. Written only outside
// the handler, read only in it; a slot is visible once `used` is set.
struct InstalledFolder {
  volatile sig_atomic_t used;
  char path[4096];
};
InstalledFolder g_folders[8];

// The files of an installation, in the order they go.
const char* const kInstalledFiles[] = {"/rules.dat", "/rules.map", "/registry.reg"};

// `folder` + `name` into `out` with the async-signal-safe means alone.
void JoinPath(char* out, size_t size, const char* folder, const char* name) {
  size_t at = 0;
  for (const char* part : {folder, name}) {
    for (; *part != '\0' && at + 1 < size; ++part) out[at++] = *part;
  }
  out[at] = '\0';
}

void RemoveInstalledFolders(int signal) {
  for (InstalledFolder& folder : g_folders) {
    if (!folder.used) continue;
    char path[sizeof folder.path + 16];
    for (const char* name : kInstalledFiles) {
      JoinPath(path, sizeof path, folder.path, name);
      unlink(path);
    }
    rmdir(folder.path);
  }
  // Then the signal's own ending, as if nothing had caught it.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Catches the signals that end a process from outside, once, where nothing
// else has taken them (an ignored SIGHUP under nohup stays ignored).
void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler = {};
    handler.sa_handler = RemoveInstalledFolders;
    sigemptyset(&handler.sa_mask);
    for (int blocked : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&handler.sa_mask, blocked);
    sigaction(signal, &handler, nullptr);
  }
}

// Records `folder` for the handler; the slot's index, or -1 when every slot
// is taken or the path is too long (the folder is then removed only as the
// program ends normally).
int RecordFolder(const std::string& folder) {
  CatchEndingSignals();
  for (int i = 0; i < static_cast<int>(sizeof g_folders / sizeof g_folders[0]); ++i) {
    if (g_folders[i].used || folder.size() >= sizeof g_folders[i].path) continue;
    std::memcpy(g_folders[i].path, folder.c_str(), folder.size() + 1);
    g_folders[i].used = 1;
    return i;
  }
  return -1;
}

}  // namespace

bool TemporaryInstallation::Install(const std::string& data, const std::string& map,
                                    std::string* error) {
  std::error_code failed;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
  if (failed) temporary = "/tmp";
  const std::filesystem::path base = temporary / "ruletool-XXXXXX";
  std::string folder = base.string();
  if (!rulekit::RegistryCanName(folder)) {
    *error =
        "the temporary folder's path holds a line break, which the registry file "
        "cannot name; set TMPDIR to another folder";
    return false;
  }
  if (mkdtemp(&folder[0]) == nullptr) {
    *error = "cannot make a folder for the installation under " + base.parent_path().string();
    return false;
  }
  m_folder = folder;
  m_signalSlot = RecordFolder(folder);
  const std::string dataPath = folder + "/rules.dat";
  const std::string mapPath = folder + "/rules.map";
  m_registry = folder + "/registry.reg";
  std::string why;
  if (!rulekit::WriteFiles({{dataPath, data},
                            {mapPath, map},
                            {m_registry, rulekit::RegistryText(dataPath, mapPath)}},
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
  if (m_signalSlot >= 0) g_folders[m_signalSlot].used = 0;
  std::error_code ignored;
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace ruletool
