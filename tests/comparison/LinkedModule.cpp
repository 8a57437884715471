/*
 * Encodes compiled rules, loads them into a RuleTreeSet through a temporary file, and evaluates
 * them by name through an id table filled from the compiled names.
 */
#include "LinkedModule.h"

#include <cstdio>
#include <memory>

#include "Report.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"
#include "TempDir.h"
#include "model/RuleBinary.h"

LinkedModule::LinkedModule(const rulekit::CompiledRules& compiled) {
  const std::string bytes = rulekit::Encode(compiled.records);
  std::string path;
  FILE* stream = TemporaryStream(&path);
  if (stream == nullptr) return;  // nothing loaded: every evaluation finds no rule
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::rewind(stream);
  // The sets are owned here and never released, so m_set stays valid for the life of the object.
  static std::vector<std::unique_ptr<RuleTreeSet>> kept;
  kept.push_back(std::make_unique<RuleTreeSet>(stream));
  m_set = kept.back().get();
  std::fclose(stream);
  std::remove(path.c_str());
  for (const rulekit::MapEntry& entry : compiled.names) m_ids.emplace(entry.name, entry.id);
}

bool LinkedModule::Evaluate(const std::string& name, void* context, GetReservedValueProc callback,
                            RuleResult* result, std::vector<std::string>* reports) {
  // Static because a lambda that converts to a plain function pointer cannot capture. Calls to
  // Evaluate therefore must not overlap.
  static std::vector<std::string>* caught;
  caught = reports;
  const ReportHook before =
      SetReportHook([](const char* condition, const char*, int) { caught->push_back(condition); });
  const auto id = m_ids.find(name);
  RuleTreeEvaluator evaluator(callback);
  // After a failed load m_ids is empty, so the first test stops the null m_set from being used.
  const bool answered =
      id != m_ids.end() && evaluator.EvaluateTree(m_set->Find(id->second), context, *result);
  SetReportHook(before);
  return answered;
}
