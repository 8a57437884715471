// ruletool compile: rule language source to an installation.
#include <cstdio>
#include <filesystem>

#include "CommandLine.h"
#include "Commands.h"
#include "Installation.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"

namespace {

// Compiles a source and writes the rule data, its map and, where needed, a registry file and the
// id lock as one set. Ids go round in a circle: read from the lock file into SourceCompile,
// completed by the compile in compiled.ids, and written back when a rule got a new one. RunCompile
// therefore settles the lock's path first, holds the folder lock from before the reading, and
// gathers the outputs in a list that a single WriteFiles call takes at the end.
const char kCompileUsage[] =
    "usage: ruletool compile SOURCE -o DIR [--ids FILE] [--registry] [--quiet] [-W...]\n"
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
    "Errors, warnings and notes are given as SOURCE:LINE:COLUMN: error: ...,\n"
    "each with its source line, in source order; after an error nothing is\n"
    "written. Each warning has a name, [-Wname] (docs/rule-language.md lists\n"
    "them): the lints, and what check finds in the result (possible only with\n"
    "the tree form, names without rules, replaced records and rules that\n"
    "nothing reaches).\n"
    "  -Wno-NAME    no warning NAME\n"
    "  -Werror      every warning is an error; -Werror=NAME, warning NAME\n"
    "Exit status: 0 compiled, 1 an error in the source, 2 usage or I/O error.\n";

int RunCompile(const ruletool::Arguments& parsed) {
  const std::string output = parsed.Value("-o");
  const std::filesystem::path source = parsed.positional[0];
  std::string text;
  if (!ruletool::ReadInput("compile", source.string(), &text)) return kExitUsage;
  const std::string idsPath =
      parsed.Has("--ids") ? parsed.Value("--ids") : rulekit::IdLockPath(source.string());
  // Compile rewrites the lock: a source that is its own lock would be lost.
  std::error_code unknown;
  // Compares resolved paths, so ./a.ids and a.ids count as the same file. The weak form accepts a
  // path that does not exist yet, as the lock does not on a first compile. The case arises without
  // --ids too: for a source named a.ids the default lock is a.ids again.
  if (std::filesystem::weakly_canonical(source, unknown) ==
      std::filesystem::weakly_canonical(idsPath, unknown)) {
    std::fprintf(stderr,
                 "ruletool compile: %s would be its own id lock file, which compile rewrites: "
                 "name the source otherwise, or the lock with --ids FILE\n",
                 source.string().c_str());
    return kExitUsage;
  }
  ruletool::SourceCompile how;
  std::string error;
  // The lock is held from the lock file's reading to its rewriting.
  rulekit::FolderLock folderLock;
  // Without this, two compiles at once could read the same lock file and give one new id to two
  // different names.
  if (!folderLock.Acquire(idsPath, &error)) {
    std::fprintf(stderr, "ruletool compile: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!rulekit::ReadIdLockFile(idsPath, &how.lock, &error)) {
    std::fprintf(stderr, "ruletool compile: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!ruletool::ReadWarningOptions("compile", parsed, &how.warnings)) return kExitUsage;
  std::error_code missing;
  // With the error code overload a failed lookup does not throw; it counts as a missing file.
  if (!std::filesystem::exists(idsPath, missing)) how.missingLock = idsPath;
  how.quiet = parsed.Has("--quiet");
  rulekit::CompiledRules compiled;
  // Returns before the output folder is made, so an error in the source leaves no trace on disk.
  if (!ruletool::CompileAndReport(source.string(), text, how, &compiled)) return kExitProblems;
  std::error_code ignored;
  // The error code is not looked at: if the folder cannot be made, WriteFiles has nowhere to put
  // its files and reports that.
  std::filesystem::create_directories(output, ignored);
  // The stem drops the source's folder and last extension: src/a.b.rules with -o out gives
  // out/a.b. The new extensions are appended as text, since replace_extension would take .b for
  // the old one and give a.dat.
  const std::filesystem::path stem = std::filesystem::path(output) / source.stem();
  const std::string data = stem.string() + ".dat";
  const std::string map = stem.string() + ".map";
  // All files or none. The rule data is renamed before its map: a load
  // between the two sees the new trees under the old names, which the id
  // lock keeps on the same rules, never new names on old trees.
  std::vector<rulekit::OutputFile> files = {{data, rulekit::Encode(compiled.records)},
                                            {map, rulekit::MapText(compiled)}};
  if (parsed.Has("--registry")) {
    // Absolute, so that the registry file names the same two files when it is read from another
    // working directory.
    const std::string absoluteData = std::filesystem::absolute(data).string();
    const std::string absoluteMap = std::filesystem::absolute(map).string();
    // Testing one path covers both, as data and map differ only in their extension. It comes
    // before WriteFiles, so a refusal leaves no output file behind.
    if (!rulekit::RegistryCanName(absoluteData)) {
      std::fprintf(stderr,
                   "ruletool compile: --registry: the registry file cannot name '%s', whose "
                   "path holds a line break\n",
                   absoluteData.c_str());
      return kExitUsage;
    }
    files.push_back({(std::filesystem::path(output) / "registry.reg").string(),
                     rulekit::RegistryText(absoluteData, absoluteMap)});
  }
  // Joins the same all or none set, so new ids are not recorded without the files that use them.
  // With no id added, the lock file is not rewritten.
  if (compiled.idsAdded) files.push_back({idsPath, rulekit::IdLockText(compiled.ids)});
  std::string why;
  if (!rulekit::WriteFiles(files, &why)) {
    std::fprintf(stderr, "ruletool compile: cannot write %s\n", why.c_str());
    return kExitUsage;
  }
  // Counts rules, not records: two records with the same id are one rule here.
  const size_t rules = rulekit::EffectiveRules(compiled.records).size();
  std::printf("compiled %zu rule%s to %s and %s\n", rules, rules == 1 ? "" : "s", data.c_str(),
              map.c_str());
  return kExitOk;
}

}  // namespace

// Having -W among the flags is what makes ParseArguments accept -Werror and the like.
const ruletool::Command ruletool::kCommandCompile = {
    "compile",
    "compile rule language source into an installation",
    kCompileUsage,
    {"-o", "--ids"},                  // options with a value
    {"--registry", "--quiet", "-W"},  // flags; -W: every -W option
    {"-o"},                           // required
    1,
    1,
    RunCompile,
};
