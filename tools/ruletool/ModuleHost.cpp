/*
 * Has the module load its rules and evaluates them by name, catching through a ReportWatch what it
 * writes meanwhile.
 */
#include "ModuleHost.h"

namespace ruletool {

bool ModuleHost::Load(std::string* error) {
  if (m_library.Reader() == nullptr) {
    *error = m_library.Error();
    return false;
  }
  ReportWatch watch;
  m_library.Reader()->LoadRules();
  // A caught report is what counts as failure here, and the first one alone goes into the error.
  std::vector<std::string> reports;
  watch.Stop(&reports);
  if (!reports.empty()) {
    *error = "the module did not load the compiled rules: " + reports.front();
    return false;
  }
  return true;
}

bool ModuleHost::Evaluate(const std::string& name, void* context, GetReservedValueProc callback,
                          RuleResult* result, std::vector<std::string>* reports) {
  m_watch.Restart();
  const bool answered = m_library.Reader()->EvaluateRule(name.c_str(), context, result, callback);
  m_watch.Stop(reports);
  return answered;
}

}  // namespace ruletool
