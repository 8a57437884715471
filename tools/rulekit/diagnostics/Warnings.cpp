/*
 * Decides which warnings are dropped or raised to errors, and offers near names for a misspelt
 * option. Parse gathers the options one at a time into sets of names, and Apply later filters a
 * list of diagnostics by them, so all options must be parsed first. The name search ranks
 * candidates by edit distance and also serves callers outside the option parsing.
 */
#include "diagnostics/Warnings.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace rulekit {

namespace {

char Lower(char c) {
  // tolower is undefined for negative values, which a plain char can hold; hence the cast.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits from `a` to `b`: insertions, deletions, substitutions and swaps of
// neighbours; a change of case alone costs nothing.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`; row and
  // column 0 are pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours counts as one edit: "ab" to "ba" costs d[0][0] + 1 = 1, where two
      // substitutions would cost 2.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& name,
                                      const std::vector<std::string>& candidates) {
  // A name of 12 characters allows 4 edits, one of 2 characters still allows 1.
  const size_t allowed = std::max<size_t>(1, name.size() / 3);
  std::vector<std::pair<size_t, std::string>> near;
  for (const std::string& candidate : candidates) {
    // Names far longer or shorter cannot be near; skipping them keeps a
    // large source's lookups cheap.
    const size_t gap = candidate.size() > name.size() ? candidate.size() - name.size()
                                                      : name.size() - candidate.size();
    // An edit changes the length by at most one, so the gap is a lower bound on the distance. The
    // name itself is no suggestion, but one that differs only in case has distance 0 and comes
    // first.
    if (gap > allowed || candidate == name) continue;
    const size_t distance = EditDistance(name, candidate);
    if (distance <= allowed) near.emplace_back(distance, candidate);
  }
  // Equal distances keep the order of the candidates.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (size_t i = 0; i < near.size() && i < 3; ++i) names.push_back(near[i].second);
  return names;
}

std::string AlternativesText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += "'" + names[i] + "'";
  }
  return text;
}

bool WarningOptions::Parse(const std::string& argument, const std::vector<WarningInfo>& known,
                           std::string* error) {
  // Must be matched whole before the prefixes are cut, or "error" would be looked up as a
  // warning's name.
  if (argument == "-Werror") {
    m_allErrors = true;
    return true;
  }
  std::string name = argument.substr(2);
  bool off = false;
  bool makeError = false;
  if (name.rfind("no-", 0) == 0) {
    off = true;
    name = name.substr(3);
  } else if (name.rfind("error=", 0) == 0) {
    makeError = true;
    name = name.substr(6);
  }
  std::vector<std::string> names;
  for (const WarningInfo& warning : known) names.push_back(warning.name);
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    *error = "unknown warning '" + argument + "'";
    std::vector<std::string> near = NearestNames(name, names);
    // What precedes the name is put back, so that a misspelt "-Werror=NAME" is answered with
    // complete "-Werror=" options.
    const std::string prefix = argument.substr(0, argument.size() - name.size());
    for (std::string& option : near) option = prefix + option;
    if (!near.empty()) *error += "; did you mean " + AlternativesText(near) + "?";
    return false;
  }
  if (off) {
    m_off.insert(name);
  } else {
    // Naming a warning, also through "-Werror=", undoes an earlier "-Wno-" for it; between on and
    // off the last option wins.
    m_off.erase(name);
    if (makeError) m_errors.insert(name);
  }
  return true;
}

void WarningOptions::Apply(std::vector<Diagnostic>* diagnostics) const {
  std::vector<Diagnostic> kept;
  for (Diagnostic& d : *diagnostics) {
    if (d.severity == Severity::kWarning && !d.warning.empty()) {
      // Tested before the errors, so a warning turned off stays off even under -Werror.
      if (m_off.count(d.warning) != 0) continue;
      // The warning's name is kept, which lets the printed error still tell which option governs
      // it.
      if (m_allErrors || m_errors.count(d.warning) != 0) d.severity = Severity::kError;
    }
    kept.push_back(std::move(d));
  }
  *diagnostics = std::move(kept);
}

}  // namespace rulekit
