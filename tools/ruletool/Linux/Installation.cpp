/*
 * Points the module at a registry file through ORV_REGISTRY, and reads the same kind of file to
 * learn where the rule data and map are installed. FindInstallation loads the whole file, finds
 * the rules key in it and takes two string values, stopping at the first that is missing.
 */
#include "Installation.h"

#include <cstdlib>

#include "OrvPlatform.h"
#include "RegistryFile.h"
#include "model/FileIo.h"

namespace ruletool {

// ruletool is built on rulekit: its names are ruletool's own.
using namespace rulekit;

namespace {

const char kRulesKey[] = "SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules";

// Each char becomes one wide unit without decoding, which is right for ASCII only, such as the key
// and value names used here.
registry::WideText Widen(const std::string& ascii) {
  return registry::WideText(ascii.begin(), ascii.end());
}

std::string Narrow(const registry::WideText& text) {
  // Measures first: with length -1 the size counts the ending null, so "abc" gives 4 and the last
  // resize leaves 3.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size) - 1);
  return narrow;
}

bool StringValue(const registry::Values& values, const char* name, std::string* text,
                 std::string* error) {
  auto found = values.find(registry::FoldCase(Widen(name)));
  if (found == values.end() || !found->second.isString) {
    *error = std::string("the rules key has no string value ") + name;
    return false;
  }
  *text = Narrow(found->second.text);
  return true;
}

}  // namespace

bool SelectRegistry(const std::string& file, std::string*) {
  setenv("ORV_REGISTRY", file.c_str(), 1);
  return true;
}

bool FindInstallation(Installation* installation, std::string* error) {
  const std::string path = registry::RegistryFilePath();
  std::string bytes;
  std::string why;
  if (!ReadWholeFile(path, &bytes, &why)) {
    *error = "cannot read the registry file " + path + ": " + why;
    return false;
  }
  registry::Values values;
  if (!registry::FindKey(bytes, Widen(kRulesKey), &values)) {
    *error = path + " has no key HKEY_LOCAL_MACHINE\\" + kRulesKey;
    return false;
  }
  return StringValue(values, "InstalledData", &installation->dataPath, error) &&
         StringValue(values, "InstalledMap", &installation->mapPath, error);
}

}  // namespace ruletool
