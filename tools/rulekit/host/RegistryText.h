// The registry file that names an installation's two files, in the registry
// editor's format: what the module reads where the registry is a file (the
// Linux build, the playground), what `reg import` takes on Windows.
#ifndef RULEKIT_HOST_REGISTRY_TEXT_H
#define RULEKIT_HOST_REGISTRY_TEXT_H

#include <string>

namespace rulekit {

std::string RegistryText(const std::string& data, const std::string& map);
// Whether a registry file can name `path`: its values are one line each, so
// a path that holds a line break cannot be written.
bool RegistryCanName(const std::string& path);

}  // namespace rulekit

#endif  // RULEKIT_HOST_REGISTRY_TEXT_H
