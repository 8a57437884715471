// ruletool fmt: rule language sources in their one canonical layout.
#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "format/FileIo.h"
#include "format/UnifiedDiff.h"
#include "language/Formatter.h"

namespace {

const char kFmtUsage[] =
    "usage: ruletool fmt [--check | -i] FILE...\n"
    "\n"
    "Lays out rule language sources in the one canonical layout\n"
    "(docs/rule-language.md): operators spaced, long expressions broken before\n"
    "their loosest operators, a long PCI list one group a line, declarations\n"
    "aligned. Comments and blank-line groups are kept; only white space\n"
    "changes, so the compiled bytes never do. Without options, the formatted\n"
    "source is printed.\n"
    "  --check   print nothing but a unified diff of what would change; exit 1\n"
    "            when any file would change\n"
    "  -i        rewrite each file that would change, in place\n"
    "A source that does not parse is left alone, with its errors. Exit status:\n"
    "0 formatted (or, with --check, already formatted), 1 a file would change or\n"
    "holds errors, 2 usage or I/O error.\n";

int RunFmt(const ruletool::Arguments& parsed) {
  const bool check = parsed.Has("--check");
  const bool inPlace = parsed.Has("-i");
  if (check && inPlace) {
    std::fprintf(stderr, "ruletool fmt: --check and -i do not go together\n%s", kFmtUsage);
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& path : parsed.positional) {
    std::string text;
    if (!ruletool::ReadInput("fmt", path, &text)) return kExitUsage;
    std::string formatted;
    std::vector<rulekit::Diagnostic> errors;
    if (!rulekit::FormatSource(text, &formatted, &errors)) {
      ruletool::PrintDiagnostics(path, text, errors);
      status = kExitProblems;
      continue;
    }
    if (check) {
      if (formatted != text) {
        std::fputs(rulekit::UnifiedDiff(path, text, formatted).c_str(), stdout);
        status = kExitProblems;
      }
    } else if (inPlace) {
      std::string why;
      if (formatted != text && !rulekit::WriteFiles({{path, formatted}}, &why)) {
        std::fprintf(stderr, "ruletool fmt: cannot write %s\n", why.c_str());
        return kExitUsage;
      }
    } else {
      std::fputs(formatted.c_str(), stdout);
    }
  }
  return status;
}

}  // namespace

const ruletool::Command ruletool::kCommandFmt = {
    "fmt",
    "lay out rule language sources in the canonical layout",
    kFmtUsage,
    {},  // options with a value
    {"--check", "-i"},  // flags
    {},  // required
    1,
    ruletool::kAnyNumber,
    RunFmt,
};
