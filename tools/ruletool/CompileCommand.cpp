// ruletool compile: rule language source to an installation.
#include <cstdio>
#include <filesystem>

#include "CommandLine.h"
#include "Commands.h"
#include "Installation.h"
#include "format/FileIo.h"
#include "format/RuleBinary.h"
#include "language/RuleLanguage.h"

namespace {

const char kCompileUsage[] =
    "usage: ruletool compile SOURCE -o DIR [--ids FILE] [--registry]\n"
    "\n"
    "Compiles rules written in the rule language (docs/rule-language.md) into\n"
    "DIR/NAME.dat and DIR/NAME.map, NAME being SOURCE's name without its\n"
    "extension; every file is written whole to a temporary file, and only when\n"
    "all are written are they renamed, the rule data before its map.\n"
    "  --ids FILE   the ids given to rules written without one (default: SOURCE\n"
    "               with the extension .ids); read when it exists, and written\n"
    "               when this compile gives a rule a new id\n"
    "  --registry   also write DIR/registry.reg, naming the two files, for\n"
    "               ruletool eval --registry DIR/registry.reg\n"
    "  --quiet      no notes of the ids given (a new name's id, a name no\n"
    "               longer in the source)\n"
    "Compile says how ids come about: a note for each name that takes a new\n"
    "id, a warning for a name that a fixed id moves to another, and one for a\n"
    "missing lock file; on success, one line names the files written.\n"
    "Errors are given as SOURCE:LINE:COLUMN: error: ..., and then nothing is\n"
    "written. What check finds in the result (possible only with the tree form,\n"
    "names without rules, replaced records and rules that nothing reaches) is\n"
    "given as warnings. Exit status: 0 compiled, 1 an error in the source,\n"
    "2 usage or I/O error.\n";

int RunCompile(const ruletool::Arguments& parsed) {
  const std::string output = parsed.Value("-o");
  const std::filesystem::path source = parsed.positional[0];
  std::string text;
  if (!ruletool::ReadInput("compile", source.string(), &text)) return kExitUsage;
  const std::string idsPath =
      parsed.Has("--ids") ? parsed.Value("--ids") : rulekit::IdLockPath(source.string());
  rulekit::IdLock lock;
  std::string error;
  if (!rulekit::ReadIdLockFile(idsPath, &lock, &error)) {
    std::fprintf(stderr, "ruletool compile: %s\n", error.c_str());
    return kExitUsage;
  }

  rulekit::CompiledRules compiled;
  std::vector<rulekit::SourceError> errors;
  if (!rulekit::CompileRules(text, lock, &compiled, &errors)) {
    ruletool::PrintSourceErrors(source.string(), errors);
    return kExitProblems;
  }
  for (const rulekit::SourceError& warning : compiled.warnings) {
    std::fprintf(stderr, "%s:%d: warning: %s\n", source.string().c_str(), warning.line,
                 warning.message.c_str());
  }
  // How the ids came about: a lost lock file, names that moved, new ids.
  std::error_code missing;
  if (lock.empty() && !compiled.ids.empty() && !std::filesystem::exists(idsPath, missing)) {
    std::fprintf(stderr, "%s: warning: no id lock file %s: ids assigned from 1000; pass --ids to name one\n",
                 source.string().c_str(), idsPath.c_str());
  }
  for (const rulekit::SourceError& warning : compiled.idWarnings) {
    std::fprintf(stderr, "%s:%d:%d: warning: %s\n", source.string().c_str(), warning.line, warning.column,
                 warning.message.c_str());
  }
  if (!parsed.Has("--quiet")) {
    for (const rulekit::SourceError& note : compiled.idNotes) {
      std::fprintf(stderr, "%s:%d:%d: note: %s\n", source.string().c_str(), note.line, note.column,
                   note.message.c_str());
    }
  }
  std::error_code ignored;
  std::filesystem::create_directories(output, ignored);
  const std::filesystem::path stem = std::filesystem::path(output) / source.stem();
  const std::string data = stem.string() + ".dat";
  const std::string map = stem.string() + ".map";
  // All files or none. The rule data is renamed before its map: a load
  // between the two sees the new trees under the old names, which the id
  // lock keeps on the same rules, never new names on old trees.
  std::vector<rulekit::OutputFile> files = {{data, rulekit::Encode(compiled.records)},
                                             {map, rulekit::MapText(compiled)}};
  if (parsed.Has("--registry")) {
    const std::string absoluteData = std::filesystem::absolute(data).string();
    const std::string absoluteMap = std::filesystem::absolute(map).string();
    files.push_back({(std::filesystem::path(output) / "registry.reg").string(),
                     ruletool::RegistryText(absoluteData, absoluteMap)});
  }
  if (compiled.idsAdded) files.push_back({idsPath, rulekit::IdLockText(compiled.ids)});
  std::string why;
  if (!rulekit::WriteFiles(files, &why)) {
    std::fprintf(stderr, "ruletool compile: cannot write %s\n", why.c_str());
    return kExitUsage;
  }
  const size_t rules = rulekit::EffectiveRules(compiled.records).size();
  std::printf("compiled %zu rule%s to %s and %s\n", rules, rules == 1 ? "" : "s", data.c_str(), map.c_str());
  return kExitOk;
}

}  // namespace

const ruletool::Command ruletool::kCommandCompile = {
    "compile",
    "compile rule language source into an installation",
    kCompileUsage,
    {"-o", "--ids"},  // options with a value
    {"--registry", "--quiet"},  // flags
    {"-o"},  // required
    1,
    1,
    RunCompile,
};
