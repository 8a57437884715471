// The module as ruletool's commands load it to evaluate compiled rules: the
// library loaded as a host loads it, the rules of the installation that the
// registry names loaded, and each evaluation's reports caught from standard
// error.
#ifndef RULETOOL_MODULE_HOST_H
#define RULETOOL_MODULE_HOST_H

#include <string>
#include <vector>

#include "HostLibrary.h"
#include "ReportWatch.h"
#include "ruletest/TestRunner.h"

namespace ruletool {

class ModuleHost final : public rulekit::RuleHost {
 public:
  // The library at `library`, or by its file name when empty.
  explicit ModuleHost(const std::string& library) : m_library(library), m_watch(false) {}

  // Has the module load the installed rules; false with `error` when the
  // library could not be loaded or the rules were not.
  bool Load(std::string* error);

  bool Evaluate(const std::string& name, void* context, GetReservedValueProc callback,
                RuleResult* result, std::vector<std::string>* reports) override;

 private:
  HostLibrary m_library;
  ReportWatch m_watch;  // one file for every evaluation's reports
};

}  // namespace ruletool

#endif  // RULETOOL_MODULE_HOST_H
