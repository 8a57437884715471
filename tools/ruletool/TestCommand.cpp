// ruletool test: runs the cases of rule test files. Each file's source is
// compiled in memory and installed for the run in a folder of its own; the
// module is loaded as a host loads it, and every expected rule is evaluated
// by it and by the plain evaluator, which must agree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "HostLibrary.h"
#include "ModuleHost.h"
#include "ReportWatch.h"
#include "RuleVersion.h"
#include "TemporaryInstallation.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/TextHelpers.h"
#include "ruletest/Coverage.h"
#include "ruletest/TestFile.h"
#include "ruletest/TestRunner.h"

namespace {

// RULE_MODULE_FILE_NAME is joined to its neighbours by the compiler, so it has to stay a string
// literal; a variable there would not build.
const char kTestUsage[] =
    "usage: ruletool test [OPTIONS] FILE.ruletest... | DIR\n"
    "\n"
    "Runs the cases of rule test files (docs/testing-rules.md); a folder stands\n"
    "for every .ruletest file in it and below. Each file's source is compiled\n"
    "in memory and installed for the run in a temporary folder that the\n"
    "registry names to the module, which is loaded as a host loads it; each\n"
    "expected rule is evaluated by the module and by the plain evaluator, and\n"
    "a disagreement between the two is an internal error. One line per case,\n"
    "ok or FAIL; a failure shows what was expected and what the rule answered.\n"
    "  --run PATTERN   only the cases whose name holds PATTERN, where * stands\n"
    "                  for any run of characters and ? for any one, a leading ^\n"
    "                  for the name's start and a trailing $ for its end; one\n"
    "                  that matches no case fails (exit 1)\n"
    "  --json          the results as one JSON object: {\"passed\": N, \"failed\": N,\n"
    "                  \"cases\": [{\"file\", \"name\", \"line\", \"passed\",\n"
    "                  \"expectations\": [{\"rule\", \"expected\", \"actual\", \"passed\"}],\n"
    "                  \"problems\": [...]}]}\n"
    "  --coverage      after the cases, each source's coverage by nodes and\n"
    "                  branches, by every case of every file that tests it:\n"
    "                  the nodes evaluated, both outcomes of every\n"
    "                  comparison and condition, each lazy operator's right\n"
    "                  child run and skipped, every PCI group of a written list\n"
    "                  matched; then what was never reached, and the values of\n"
    "                  the declared domains that no case gives\n"
    "  --outside-domain  allow given values outside their reserved values'\n"
    "                  declared domains (otherwise an error at their place)\n"
    "  --coverage-min PCT  fail (exit 1) when a source's nodes and branches\n"
    "                  together are covered below PCT percent\n"
    "  --lcov FILE     write the coverage as an lcov tracefile, one record set\n"
    "                  per source, a rule as a function (genhtml FILE renders it)\n"
    "  --junit FILE    write the results as JUnit XML\n"
    "  --library PATH  the library to load (default: " RULE_MODULE_FILE_NAME
    ")\n"
    "Exit status: 0 every case passed, 1 a case failed, 2 bad input (a test\n"
    "file or source with errors, a name that the source does not define).\n";

// The .ruletest files that the arguments name: files as given, folders
// searched, each in name order.
bool CollectFiles(const std::vector<std::string>& arguments, std::vector<std::string>* files) {
  for (const std::string& argument : arguments) {
    std::error_code failed;
    // With the error code given, a path that does not exist counts as no folder and goes into the
    // list as a file, so that the complaint about it comes when Prepare reads it.
    if (!std::filesystem::is_directory(argument, failed)) {
      files->push_back(argument);
      continue;
    }
    // Collected for each folder on its own, so that sorting never moves files across arguments:
    // "b.ruletest dir", with z and a in dir, gives b, dir/a, dir/z. A file named twice, or named
    // and also found in a folder, runs twice.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argument, failed)) {
      if (entry.path().extension() == ".ruletest") found.push_back(entry.path().string());
    }
    // Also reached when the folder cannot be opened, as the iterator then starts at its end.
    // Without this, a mistyped folder would add nothing and the run could still pass.
    if (found.empty()) {
      std::fprintf(stderr, "ruletool test: %s holds no .ruletest file\n", argument.c_str());
      return false;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
  }
  return true;
}

// One source under test: compiled once for every test file that names it,
// and covered by the cases of all of them together.
struct SourceRun {
  std::string path;  // as the first test file that names it gives it
  // Kept after compiling because errors in a test file can carry notes that quote the source.
  std::string text;
  rulekit::CompiledRules compiled;
  // Null until RunCases first needs it, and for good when no coverage option is given; RunTest
  // skips such sources.
  std::unique_ptr<rulekit::Coverage> coverage;
};

// The sources of a run, in the order that the test files first name them.
struct Sources {
  // Held by pointer so that each SourceRun keeps its address while the vector grows: byFile and
  // every FileRun::source point at it.
  std::vector<std::unique_ptr<SourceRun>> inOrder;
  std::map<std::string, SourceRun*> byFile;  // by the file's canonical path
};

// One test file, read, and run against its source.
struct FileRun {
  std::string path;
  // Set by Prepare and owned by Sources, which has to outlive the run.
  SourceRun* source = nullptr;
  rulekit::TestFile file;
  // Only the cases that ran, in the file's order; those that --run leaves out have no entry.
  std::vector<rulekit::CaseResult> results;
};

// The source at `path`, read and compiled the first time that a test file
// names it; null, with the errors printed, when it does not compile.
SourceRun* SourceAt(const std::string& path, const rulekit::WarningOptions& warnings,
                    Sources* sources) {
  std::error_code failed;
  // Two spellings of one file, such as "r.txt" and "a/../r.txt", get the same key and so share one
  // compilation and one coverage. If the path cannot be resolved, its spelling serves as the key,
  // and only equal spellings are shared.
  std::string key = std::filesystem::weakly_canonical(path, failed).string();
  if (failed) key = path;
  const auto known = sources->byFile.find(key);
  // The entry keeps the path of its first naming, and later reports on the source show that one.
  if (known != sources->byFile.end()) return known->second;
  auto source = std::make_unique<SourceRun>();
  source->path = path;
  if (!ruletool::ReadInput("test", path, &source->text)) return nullptr;
  ruletool::SourceCompile how;
  how.warnings = warnings;
  how.quiet = true;  // test writes no lock: new ids are no news here
  std::string lockError;
  // The lock has to be in `how` before the compilation below. An error in reading it refuses the
  // source, rather than compiling it without its lock.
  if (!rulekit::ReadIdLockFile(rulekit::IdLockPath(path), &how.lock, &lockError)) {
    std::fprintf(stderr, "ruletool test: %s\n", lockError.c_str());
    return nullptr;
  }
  if (!ruletool::CompileAndReport(path, source->text, how, &source->compiled)) return nullptr;
  // Stored only after it compiled, so the map never leads to a half-made source. The move leaves
  // `source` empty, which is why the pointer returned is taken from the vector's last element.
  sources->inOrder.push_back(std::move(source));
  return sources->byFile[key] = sources->inOrder.back().get();
}

// Reads and parses the test file, has its source compiled, and resolves its
// names; false, with the errors printed, on bad input.
bool Prepare(FileRun* run, const rulekit::WarningOptions& warnings, bool outsideDomain,
             rulekit::TestRunner* runner, Sources* sources) {
  std::string text;
  if (!ruletool::ReadInput("test", run->path, &text)) return false;
  rulekit::Diagnostic error;
  if (!rulekit::ParseTestFile(text, &run->file, &error)) {
    ruletool::PrintDiagnostics(run->path, text, {error});
    return false;
  }
  // The test file names its source relative to its own folder, not to the current one:
  // tests/a.ruletest with "../r.txt" gives tests/../r.txt. An absolute name replaces the folder
  // altogether.
  const std::string source =
      (std::filesystem::path(run->path).parent_path() / run->file.source).string();
  run->source = SourceAt(source, warnings, sources);
  if (run->source == nullptr) return false;
  // Separate from `error` above: parsing stops with one diagnostic, while resolving the names can
  // report several at once.
  std::vector<rulekit::Diagnostic> errors;
  runner->AllowOutsideDomain(outsideDomain);
  if (!runner->Prepare(run->file, run->source->compiled, source, &errors)) {
    // Their notes point into the source.
    ruletool::PrintDiagnostics(run->path, text, errors, {{source, run->source->text}});
    return false;
  }
  return true;
}

// Installs the compiled rules, loads the module and runs the chosen cases;
// false when the module could not be had.
// `chosen`: the cases to run, by name; null for all.
bool RunCases(FileRun* run, const rulekit::TestRunner& runner, const ruletool::Arguments& parsed,
              const std::string* chosen) {
  SourceRun& source = *run->source;
  // Declared ahead of `module` and so destroyed after it: the host is gone before the files are
  // deleted and the registry is put back. Swapping the two would pull the installation from under
  // a loaded module. Each test file gets an installation of its own, even when it shares its
  // compiled source with others.
  ruletool::TemporaryInstallation installation;
  std::string error;
  if (!installation.Install(rulekit::Encode(source.compiled.records),
                            rulekit::MapText(source.compiled), &error)) {
    std::fprintf(stderr, "ruletool test: %s\n", error.c_str());
    return false;
  }
  ruletool::ModuleHost module(parsed.Value("--library"));
  if (!module.Load(&error)) {
    std::fprintf(stderr, "ruletool test: %s: %s\n", run->path.c_str(), error.c_str());
    return false;
  }
  // Any one of the three options needs the counts, though each uses them differently in RunTest.
  const bool covered =
      parsed.Has("--coverage") || parsed.Has("--coverage-min") || parsed.Has("--lcov");
  // Made by the first test file of a source and kept for the later ones, so their cases add to the
  // same counts. It is made before cases are chosen: a source whose cases --run all leaves out
  // still has a coverage, and is still held to --coverage-min.
  if (covered && source.coverage == nullptr) {
    // Every runner of the source evaluates the same compiled trees.
    source.coverage = std::make_unique<rulekit::Coverage>(runner.Rules(), source.compiled);
  }
  for (const rulekit::TestCase& test : run->file.cases) {
    // A case left out gets no result, so it counts neither as passed nor as failed, and no report
    // shows it.
    if (chosen != nullptr && !rulekit::CaseNameMatches(test.name, *chosen)) continue;
    // The coverage pointer is null when no coverage option was given.
    run->results.push_back(runner.Run(test, module, source.coverage.get()));
  }
  return true;
}

// A passed case takes one line. A failed one starts with its place as path:line, as in "FAIL  name
// (a.ruletest:12)", followed by the internal error if there is one, the expectations that failed
// and the remaining problems; expectations that held are left out.
void PrintCase(const FileRun& run, const rulekit::CaseResult& result) {
  const rulekit::TestCase& test = *result.test;
  if (result.passed) {
    std::printf("ok    %s\n", test.name.c_str());
    return;
  }
  std::printf("FAIL  %s (%s:%d)\n", test.name.c_str(), run.path.c_str(), test.line);
  if (!result.internalError.empty())
    std::printf("      internal error: %s\n", result.internalError.c_str());
  for (const rulekit::ExpectationResult& expectation : result.expectations) {
    if (expectation.passed) continue;
    std::printf("      %s: expected %s, got %s\n", expectation.expectation->subject.name.c_str(),
                rulekit::TestValueText(expectation.expectation->value).c_str(),
                expectation.actual.c_str());
    if (!expectation.why.empty()) std::printf("        why: %s\n", expectation.why.c_str());
  }
  for (const std::string& problem : result.problems) std::printf("      %s\n", problem.c_str());
}

std::string Json(const std::vector<FileRun>& runs, size_t passed, size_t failed) {
  using rulekit::JsonString;
  std::string out = "{\"passed\": " + std::to_string(passed) +
                    ", \"failed\": " + std::to_string(failed) + ", \"cases\": [";
  // Spans all files, because the cases form one flat array: the comma depends on whether any case
  // came before, not on its place within its file. At the end it also chooses the closing, so that
  // no cases at all give "cases": [].
  bool first = true;
  for (const FileRun& run : runs) {
    for (const rulekit::CaseResult& result : run.results) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      out += "{\"file\": " + JsonString(run.path) + ", \"name\": " + JsonString(result.test->name) +
             ", \"line\": " + std::to_string(result.test->line) +
             ", \"passed\": " + (result.passed ? "true" : "false") + ", \"expectations\": [";
      for (size_t i = 0; i < result.expectations.size(); ++i) {
        const rulekit::ExpectationResult& e = result.expectations[i];
        // The std::string is needed here: the separator and the text after it are both plain
        // character pointers, which + cannot join. The "why" member below appears only when there
        // is a reason to give.
        out += (i == 0 ? "" : ", ") + std::string("{\"rule\": ") +
               JsonString(e.expectation->subject.name) +
               ", \"expected\": " + JsonString(rulekit::TestValueText(e.expectation->value)) +
               ", \"actual\": " + JsonString(e.actual) +
               ", \"passed\": " + (e.passed ? "true" : "false") +
               (e.why.empty() ? "" : ", \"why\": " + JsonString(e.why)) + "}";
      }
      out += "], \"problems\": [";
      // A copy, so that the internal error can go in front of the other problems without changing
      // the result, which Junit reads later.
      std::vector<std::string> problems = result.problems;
      if (!result.internalError.empty())
        problems.insert(problems.begin(), "internal error: " + result.internalError);
      for (size_t i = 0; i < problems.size(); ++i)
        out += (i == 0 ? "" : ", ") + JsonString(problems[i]);
      out += "]}";
    }
  }
  return out + (first ? "]}\n" : "\n]}\n");
}

// The text for XML 1.0 text and attributes, valid UTF-8.
std::string Xml(const std::string& text) {
  std::string out;
  // Repaired as a whole first, since the loop looks at single bytes and could not tell a broken
  // sequence from a good one.
  for (char c : rulekit::ValidUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The cast keeps bytes of multi-byte characters intact: where char is signed, 0xC3 is -61
      // and would otherwise pass for a control character and turn into '?'. A carriage return does
      // become '?', as only newline and tab are exempt.
      default:
        // Control characters have no place in XML 1.0 text.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' ? '?' : c;
    }
  }
  return out;
}

// The results as JUnit XML: a test suite for each file, a test case for
// each case, a failure with what was expected and found.
std::string Junit(const std::vector<FileRun>& runs, size_t passed, size_t failed) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
                    std::to_string(passed + failed) + "\" failures=\"" + std::to_string(failed) +
                    "\">\n";
  for (const FileRun& run : runs) {
    // Counted in a pass of its own, because the suite's opening tag carries the number ahead of
    // its cases.
    size_t failures = 0;
    for (const rulekit::CaseResult& result : run.results) failures += !result.passed;
    out += "  <testsuite name=\"" + Xml(run.path) + "\" tests=\"" +
           std::to_string(run.results.size()) + "\" failures=\"" + std::to_string(failures) +
           "\">\n";
    for (const rulekit::CaseResult& result : run.results) {
      out += "    <testcase name=\"" + Xml(result.test->name) + "\" classname=\"" + Xml(run.path) +
             "\"";
      if (result.passed) {
        out += "/>\n";
        continue;
      }
      // `details` gathers everything that went wrong, the internal error first. `message` takes
      // just the first failed expectation, or the first problem when no expectation failed. With
      // rules A and B both failing, the message is A's "expected ..., got ..." line and the
      // details hold both.
      std::string details;
      if (!result.internalError.empty())
        details += "internal error: " + result.internalError + "\n";
      std::string message;
      for (const rulekit::ExpectationResult& e : result.expectations) {
        if (e.passed) continue;
        const std::string line = e.expectation->subject.name + ": expected " +
                                 rulekit::TestValueText(e.expectation->value) + ", got " + e.actual;
        if (message.empty()) message = line;
        details += line + "\n" + (e.why.empty() ? "" : "why: " + e.why + "\n");
      }
      for (const std::string& problem : result.problems) {
        if (message.empty()) message = problem;
        details += problem + "\n";
      }
      out += ">\n      <failure message=\"" + Xml(message) + "\">" + Xml(details) +
             "</failure>\n    </testcase>\n";
    }
    out += "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

// --coverage-min: a percentage from 0 to 100.
bool ParsePercent(const std::string& text, double* percent) {
  // strtod sets this to the first character that it did not use, so "80x" leaves it at the x and
  // is refused below.
  char* end = nullptr;
  *percent = std::strtod(text.c_str(), &end);
  // Empty text needs its own test: nothing is used, so `end` stands at the terminating zero just
  // as after a full number. "nan" fails both comparisons and "inf" the upper one, so neither gets
  // through. `*percent` is written even when the answer is false.
  return !text.empty() && *end == '\0' && *percent >= 0 && *percent <= 100;
}

int RunTest(const ruletool::Arguments& parsed) {
  double minimum = 0;
  // Checked before any file is read, so a mistyped percentage does not cost a whole run.
  if (parsed.Has("--coverage-min") && !ParsePercent(parsed.Value("--coverage-min"), &minimum)) {
    std::fprintf(stderr,
                 "ruletool test: --coverage-min takes a percentage from 0 to 100, not '%s'\n",
                 parsed.Value("--coverage-min").c_str());
    return kExitUsage;
  }
  const std::string chosen = parsed.Value("--run");
  std::vector<std::string> paths;
  if (!CollectFiles(parsed.positional, &paths)) return kExitUsage;
  rulekit::WarningOptions warnings;
  if (!ruletool::ReadWarningOptions("test", parsed, &warnings)) return kExitUsage;
  // Declared before `runs`, whose entries point into it, and so destroyed after them.
  Sources sources;
  // Sized once and never grown, so addresses inside the entries stay valid to the end. Entry i of
  // `runs` belongs to entry i of `runners`.
  std::vector<FileRun> runs(paths.size());
  std::vector<rulekit::TestRunner> runners(paths.size());
  // Every file is prepared before the first case runs: an error in the last one ends the command
  // without a single case having been run or reported.
  for (size_t i = 0; i < paths.size(); ++i) {
    runs[i].path = paths[i];
    if (!Prepare(&runs[i], warnings, parsed.Has("--outside-domain"), &runners[i], &sources))
      return kExitUsage;
  }
  const bool json = parsed.Has("--json");
  size_t passed = 0;
  size_t failed = 0;
  // Remembered apart from the counts, as it decides the exit status whatever else happened.
  bool internal = false;
  // Text lines are printed as each file finishes, so they stay on the screen if a later file
  // cannot load the module. JSON is printed only once all files have run, so in that event nothing
  // of it appears.
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!RunCases(&runs[i], runners[i], parsed, parsed.Has("--run") ? &chosen : nullptr))
      return kExitUsage;
    for (const rulekit::CaseResult& result : runs[i].results) {
      (result.passed ? passed : failed) += 1;
      internal = internal || !result.internalError.empty();
      if (!json) PrintCase(runs[i], result);
    }
  }
  if (json) {
    std::fputs(Json(runs, passed, failed).c_str(), stdout);
  } else {
    std::printf("%zu passed, %zu failed\n", passed, failed);
  }
  // Otherwise a pattern with a typing error would end as a success with no failures. The return
  // comes before the reports, so no lcov or JUnit file is written then.
  if (parsed.Has("--run") && passed + failed == 0) {
    std::fprintf(stderr, "ruletool test: --run '%s' selects no case\n",
                 parsed.Value("--run").c_str());
    return kExitProblems;
  }
  // Coverage, of each source by every case that ran against it: reported,
  // held to its minimum, written for lcov.
  bool covered = true;
  std::string lcov;
  for (const std::unique_ptr<SourceRun>& source : sources.inOrder) {
    if (source->coverage == nullptr) continue;
    // Left out with --json, since standard output then holds one JSON object and any text after it
    // would spoil it. The minimum and the lcov text below still apply.
    if (parsed.Has("--coverage") && !json) {
      std::fputs(source->coverage->Text(source->path).c_str(), stdout);
      // Gathered from all test files of this source before printing, so that the heading appears
      // once, and only when there is something under it.
      std::vector<std::string> notGiven;
      for (const FileRun& run : runs) {
        if (run.source != source.get()) continue;
        for (const std::string& line : rulekit::DomainValuesNotGiven(run.file, source->compiled))
          notGiven.push_back(run.path + ": " + line);
      }
      if (!notGiven.empty()) std::printf("domain values that no case gives:\n");
      for (const std::string& line : notGiven) std::printf("  %s\n", line.c_str());
    }
    const double percent = source->coverage->Total().Percent();
    // The exact value is compared, while the message rounds it: 79.96 against a minimum of 80
    // fails, and is shown as 80.0%. The loop goes on, so that every source below the minimum is
    // named.
    if (parsed.Has("--coverage-min") && percent < minimum) {
      std::fprintf(stderr, "ruletool test: %s is covered %.1f%%, below the minimum of %g%%\n",
                   source->path.c_str(), percent, minimum);
      covered = false;
    }
    // Hides the count of failed cases inside this loop only; the return at the end reads the count
    // again.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(source->path, failed);
    // Written absolute and without "." and ".." parts, so the entry does not depend on the folder
    // in which the tracefile is read: /w/tests/../r.txt becomes /w/r.txt. If no absolute path can
    // be had, the path goes in as given.
    lcov += source->coverage->Lcov(failed ? source->path : absolute.lexically_normal().string());
  }
  // The lcov text exists whenever coverage was collected, but is written only when --lcov asks for
  // it; the JUnit text is not even built without its option.
  const struct {
    const char* option;
    std::string text;
  } outputs[] = {{"--lcov", lcov},
                 {"--junit", parsed.Has("--junit") ? Junit(runs, passed, failed) : ""}};
  for (const auto& output : outputs) {
    if (!parsed.Has(output.option)) continue;
    std::string why;
    // A report that cannot be written outranks the results: the status is kExitUsage even if every
    // case passed. The lcov file comes first and stays if the JUnit file then fails.
    if (!rulekit::WriteWholeFile(parsed.Value(output.option), output.text, &why)) {
      std::fprintf(stderr, "ruletool test: cannot write %s\n", why.c_str());
      return kExitUsage;
    }
  }
  // Tested ahead of the ordinary failures, so that an internal error is not reported as a mere
  // failed case.
  if (internal) return kExitUsage;
  return failed == 0 && covered ? kExitOk : kExitProblems;
}

}  // namespace

// An option that RunTest reads with Value belongs in the first list, one that it only asks about
// with Has in the second; a new option has to be entered here as well as in the usage text.
const ruletool::Command ruletool::kCommandTest = {
    "test",
    "run the cases of rule test files against the module",
    kTestUsage,
    {"--run", "--library", "--coverage-min", "--lcov", "--junit"},  // options with a value
    {"--json", "--coverage", "--outside-domain", "-W"},             // flags; -W: every -W option
    {},                                                             // required
    1,
    ruletool::kAnyNumber,
    RunTest,
};
