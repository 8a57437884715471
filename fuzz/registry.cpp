// Reads arbitrary bytes as the registry file of the common library's stand-in.
#include <string>

#include "FuzzTarget.h"
#include "RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* const paths[] = {"SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules", "A", ""};
  for (const char* path : paths) {
    const std::string ascii(path);
    registry::Values values;
    registry::FindKey(bytes, registry::WideText(ascii.begin(), ascii.end()), &values);
  }
  return 0;
}
