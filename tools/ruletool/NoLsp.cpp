// ruletool lsp where ruletool is built without nlohmann-json (the Windows
// build): it says so.
#include <cstdio>

#include "Commands.h"

namespace {

const char kWithoutLsp[] =
    "ruletool was built without its language server (nlohmann-json; a native Linux build)\n";

int SayWithoutLsp(const ruletool::Arguments&) {
  std::fputs(kWithoutLsp, stderr);
  return kExitUsage;
}

}  // namespace

const ruletool::Command ruletool::kCommandLsp = {
    "lsp",
    "the language server of rule sources (not in this build)",
    kWithoutLsp,
    {},
    {"--stdio"},
    {},
    0,
    0,
    SayWithoutLsp,
};
