#include "CommandLine.h"

#include <cstdio>

#include "format/FileIo.h"

namespace ruletool {

// ruletool is built on rulekit: its names are ruletool's own.
using namespace rulekit;

bool Arguments::Has(const std::string& option) const {
  for (const auto& [name, value] : options) {
    if (name == option) return true;
  }
  return false;
}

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
      parsed->help = true;
    } else if (withValue.count(arg) != 0 && i + 1 < args.size()) {
      parsed->options.emplace_back(arg, args[++i]);
    } else if (flags.count(arg) != 0) {
      parsed->options.emplace_back(arg, "");
    } else if (!arg.empty() && arg[0] == '-') {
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

void PrintSourceErrors(const std::string& path, const std::vector<SourceError>& errors) {
  for (const SourceError& error : errors) {
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", path.c_str(), error.line, error.column,
                 error.message.c_str());
  }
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

bool ReadMapOption(const char* command, const Arguments& arguments, RuleMap* map) {
  if (!arguments.Has("--map")) return true;
  std::string text;
  if (!ReadInput(command, arguments.Value("--map"), &text)) return false;
  *map = ParseRuleMap(text);
  return true;
}

}  // namespace ruletool
