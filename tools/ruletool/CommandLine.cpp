/*
 * Splits a command's arguments into options and operands, and does the reading, compiling and
 * reporting that commands share. ParseArguments fills an Arguments, which the later functions only
 * read. For a source, a SourceCompile is filled first, by ReadSourceToCompile or by the command
 * itself, and CompileAndReport then compiles, filters and prints by it. Failures are printed to
 * standard error where they are found and answered with false, which leaves the caller to pick the
 * exit code.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdio>

#include "model/FileIo.h"

namespace ruletool {

// ruletool is built on rulekit: its names are ruletool's own.
using namespace rulekit;

bool Arguments::Has(const std::string& option) const {
  for (const auto& [name, value] : options) {
    if (name == option) return true;
  }
  return false;
}

// Runs to the end instead of stopping at a match, so --map a --map b gives b. An absent option and
// an empty value look alike here; Has tells them apart.
std::string Arguments::Value(const std::string& option) const {
  std::string last;
  for (const auto& [name, value] : options) {
    if (name == option) last = value;
  }
  return last;
}

bool ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& withValue,
                    const std::set<std::string>& flags, const char* command, const char* usage,
                    Arguments* parsed) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a later unknown option still fails the call.
      parsed->help = true;
    } else if (withValue.count(arg) != 0 && i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: --map --json makes --json the path. An
      // option that ends the list fails the test above and falls through to the missing value
      // message.
      parsed->options.emplace_back(arg, args[++i]);
    } else if (flags.count(arg) != 0) {
      parsed->options.emplace_back(arg, "");
    } else if (flags.count("-W") != 0 && arg.size() > 2 && arg.rfind("-W", 0) == 0) {
      // The whole argument becomes the value, so -Wno-x is stored as the pair -W and -Wno-x, in
      // the form that ReadWarningOptions passes to Parse.
      parsed->options.emplace_back("-W", arg);
    } else if (arg.size() > 1 &&
               arg[0] ==
                   '-') {  // '-' alone is an operand: standard input, where a command reads it
      std::fprintf(stderr, "ruletool %s: %s '%s'\n%s", command,
                   withValue.count(arg) != 0 ? "missing value after" : "unknown option",
                   arg.c_str(), usage);
      return false;
    } else {
      parsed->positional.push_back(arg);
    }
  }
  return true;
}

void PrintDiagnostics(const std::string& path, const std::string& text,
                      const std::vector<Diagnostic>& diagnostics,
                      const std::map<std::string, std::string>& otherFiles) {
  std::fputs(DiagnosticsText(path, text, diagnostics, otherFiles).c_str(), stderr);
}

bool ReadWarningOptions(const char* command, const Arguments& arguments, WarningOptions* options) {
  for (const auto& [name, value] : arguments.options) {
    if (name != "-W") continue;
    std::string error;
    if (!options->Parse(value, CompilerWarnings(), &error)) {
      std::fprintf(stderr, "ruletool %s: %s\n", command, error.c_str());
      return false;
    }
  }
  return true;
}

bool CompileAndReport(const std::string& path, const std::string& text, const SourceCompile& how,
                      CompiledRules* compiled) {
  std::vector<Diagnostic> errors;
  const bool compiles = CompileRules(text, how.lock, compiled, &errors);
  std::vector<Diagnostic> said = EveryDiagnostic(errors, *compiled);
  // Needs a successful compile that has ids to lock. ReadSourceToCompile leaves missingLock empty,
  // so commands that go through it do not draw this warning.
  if (compiles && !how.missingLock.empty() && how.lock.empty() && !compiled->ids.empty()) {
    // At the first rule that takes its id from the lock.
    Diagnostic warning{
        1,
        1,
        "no id lock file " + how.missingLock + ": ids assigned from 1000; pass --ids to name one",
        -1,
        1,
        Severity::kWarning,
        "missing-id-lock"};
    for (const Diagnostic& d : said) {
      if (d.severity != Severity::kNote) continue;
      warning.line = d.line;
      warning.column = d.column;
      warning.length = d.length;
      break;
    }
    said.push_back(warning);
    // The warning was appended at the end; sorting puts it back among the others by place.
    SortBySource(&said);
  }
  // Notes can go only now, because the warning above takes its line and column from the first of
  // them.
  if (how.quiet) {
    said.erase(std::remove_if(said.begin(), said.end(),
                              [](const Diagnostic& d) { return d.severity == Severity::kNote; }),
               said.end());
  }
  // Applied after the missing lock warning is added, so that the -W options reach it too, and
  // before the test for errors below: a warning raised by -Werror makes the answer false although
  // the rules compiled.
  how.warnings.Apply(&said);
  PrintDiagnostics(path, text, said);
  if (compiles) compiled->diagnostics = said;  // as printed
  return compiles && std::none_of(said.begin(), said.end(), [](const Diagnostic& d) {
           return d.severity == Severity::kError;
         });
}

bool ReadInput(const char* command, const std::string& path, std::string* bytes) {
  std::string why;
  if (ReadWholeFile(path, bytes, &why)) return true;
  std::fprintf(stderr, "ruletool %s: cannot read %s: %s\n", command, path.c_str(), why.c_str());
  return false;
}

}  // namespace ruletool

namespace ruletool {

using namespace rulekit;

bool ReadSourceToCompile(const char* command, const std::string& path, const Arguments& arguments,
                         std::string* text, SourceCompile* how) {
  if (!ReadInput(command, path, text)) return false;
  std::string error;
  if (!ReadIdLockFile(IdLockPath(path), &how->lock, &error)) {
    std::fprintf(stderr, "ruletool %s: %s\n", command, error.c_str());
    return false;
  }
  how->quiet = true;  // nothing is written: new ids are no news here
  return ReadWarningOptions(command, arguments, &how->warnings);
}

bool ReadSourceOption(const char* command, const Arguments& arguments, CompiledRules* compiled) {
  if (!arguments.Has("--source")) return true;
  const std::string path = arguments.Value("--source");
  std::string text;
  SourceCompile how;
  // A file that cannot be read and a source that does not compile give the same false, so a caller
  // cannot choose its exit code by the cause.
  return ReadSourceToCompile(command, path, arguments, &text, &how) &&
         CompileAndReport(path, text, how, compiled);
}

bool ReadMapOption(const char* command, const Arguments& arguments, RuleMap* map) {
  if (!arguments.Has("--map")) return true;
  std::string text;
  if (!ReadInput(command, arguments.Value("--map"), &text)) return false;
  *map = ParseRuleMap(text);
  return true;
}

}  // namespace ruletool
