// ruletool eval: a host of the rule module, as a real host would be.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Commands.h"
#include "HostLibrary.h"

namespace {

const char kEvalUsage[] =
    "usage: ruletool eval [--registry FILE] [--library PATH]\n"
    "\n"
    "Loads libRule.so with dlopen, has it load the installed rules and says how\n"
    "many named rules it has.\n"
    "  --registry FILE  the registry file to read (sets ORV_REGISTRY)\n"
    "  --library PATH   the library to load (default: libRule.so by its SONAME)\n";

}  // namespace

int RunEval(const std::vector<std::string>& args) {
  std::string libraryPath;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kEvalUsage, stdout);
      return kExitOk;
    }
    if ((arg == "--registry" || arg == "--library") && i + 1 < args.size()) {
      if (arg == "--registry") {
        setenv("ORV_REGISTRY", args[++i].c_str(), 1);
      } else {
        libraryPath = args[++i];
      }
      continue;
    }
    std::fprintf(stderr, "ruletool eval: unexpected argument '%s'\n%s", arg.c_str(), kEvalUsage);
    return kExitUsage;
  }

  HostLibrary library(libraryPath);
  if (library.Reader() == nullptr) {
    std::fprintf(stderr, "ruletool eval: %s\n", library.Error().c_str());
    return kExitUsage;
  }
  unsigned int count = library.Reader()->LoadRules();
  std::printf("%u rule%s loaded\n", count, count == 1 ? "" : "s");
  return kExitOk;
}
