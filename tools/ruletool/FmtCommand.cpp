// ruletool fmt: rule language sources and rule test files in their one
// canonical layout.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "language/Formatter.h"
#include "model/FileIo.h"
#include "model/UnifiedDiff.h"
#include "ruletest/TestFile.h"

namespace {

const char kFmtUsage[] =
    "usage: ruletool fmt [--check | -i] [--assume-filename NAME] FILE... | -\n"
    "\n"
    "Lays out rule language sources in the one canonical layout\n"
    "(docs/rule-language.md): operators spaced, long expressions broken before\n"
    "their loosest operators, a long PCI list one group a line, declarations\n"
    "aligned. Rule test files (.ruletest, docs/testing-rules.md) get theirs:\n"
    "one statement a line, a case's statements and a table's rows indented,\n"
    "the table's columns aligned. Comments and blank-line groups are kept;\n"
    "only white space changes, so the compiled bytes never do. Without\n"
    "options, the formatted text is printed. '-' reads standard input.\n"
    "  --check   print nothing but a unified diff of what would change; exit 1\n"
    "            when any file would change\n"
    "  -i        rewrite each file that would change, in place\n"
    "  --assume-filename NAME  standard input's name, in messages and diffs; a\n"
    "            name ending in .ruletest formats it as a test file\n"
    "A source that does not parse is left alone, with its errors. Exit status:\n"
    "0 formatted (or, with --check, already formatted), 1 a file would change or\n"
    "holds errors, 2 usage or I/O error.\n";

// Matches by exact case. The size test keeps the subtraction from wrapping: "a.rule" has 6
// characters against the suffix's 9, and compare would throw on the huge position.
bool IsTestFile(const std::string& name) {
  const std::string suffix = ".ruletest";
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Standard input, whole.
bool ReadStandardInput(std::string* text) {
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text->append(buffer, got);
  // fread returns 0 both at the end of input and on an error; only ferror tells them apart.
  if (!std::ferror(stdin)) return true;
  std::fprintf(stderr, "ruletool fmt: cannot read standard input\n");
  return false;
}

// Writes `text` whole to standard output: a file's NUL bytes are text too.
void WriteOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// `text` laid out as a test file or as a source, by `name`; false with
// the errors printed when it does not parse.
bool Format(const std::string& name, const std::string& text, std::string* formatted) {
  // Starts with one slot because the test file formatter fills a single Diagnostic, while the
  // source formatter is given the whole vector.
  std::vector<rulekit::Diagnostic> errors(1);
  const bool parsed = IsTestFile(name) ? rulekit::FormatTestFile(text, formatted, &errors[0])
                                       : rulekit::FormatSource(text, formatted, &errors);
  if (!parsed) ruletool::PrintDiagnostics(name, text, errors);
  return parsed;
}

// Takes the files in command-line order. A file that does not parse, or that --check finds
// different, sets kExitProblems and the loop goes on; a usage or I/O error returns at once, with
// the earlier files already printed or rewritten. Without --check, a changed layout does not
// affect the status.
int RunFmt(const ruletool::Arguments& parsed) {
  const bool check = parsed.Has("--check");
  const bool inPlace = parsed.Has("-i");
  if (check && inPlace) {
    std::fprintf(stderr, "ruletool fmt: --check and -i do not go together\n%s", kFmtUsage);
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& path : parsed.positional) {
    const bool standardInput = path == "-";
    if (standardInput && inPlace) {
      std::fprintf(stderr, "ruletool fmt: -i rewrites files, and '-' is standard input\n");
      return kExitUsage;
    }
    // The name picks the formatter and appears in messages and diffs, while reading and writing
    // still go by path. With "--assume-filename x.ruletest -", standard input is laid out as a
    // test file; files given by path keep their own names.
    const std::string name =
        standardInput && parsed.Has("--assume-filename") ? parsed.Value("--assume-filename") : path;
    std::string text;
    if (standardInput ? !ReadStandardInput(&text) : !ruletool::ReadInput("fmt", path, &text))
      return kExitUsage;
    std::string formatted;
    if (!Format(name, text, &formatted)) {
      status = kExitProblems;
      // Nothing is printed or written for this file, so -i leaves a source with errors as it was.
      continue;
    }
    if (check) {
      if (formatted != text) {
        WriteOut(rulekit::UnifiedDiff(name, text, formatted));
        status = kExitProblems;
      }
    } else if (inPlace) {
      std::string why;
      // Text that is already canonical skips the write, so the file is not touched at all.
      if (formatted != text && !rulekit::RewriteFile(path, formatted, &why)) {
        std::fprintf(stderr, "ruletool fmt: cannot write %s\n", why.c_str());
        return kExitUsage;
      }
    } else {
      WriteOut(formatted);
    }
  }
  return status;
}

}  // namespace

// At least one positional argument is needed, so a bare "ruletool fmt" does not quietly wait on
// standard input; "-" has to be given.
const ruletool::Command ruletool::kCommandFmt = {
    "fmt",
    "lay out rule sources and test files in the canonical layout",
    kFmtUsage,
    {"--assume-filename"},  // options with a value
    {"--check", "-i"},      // flags
    {},                     // required
    1,
    ruletool::kAnyNumber,
    RunFmt,
};
