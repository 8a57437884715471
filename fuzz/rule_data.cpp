// Loads arbitrary bytes as rule data, then evaluates every loaded tree with
// the module's evaluator and with the plain one of the tools, under a host
// that answers numbers, lists of every length and nothing; any difference in
// the answers, the host's calls, the reports or the failures is a crash.
#include <cstdio>
#include <cstdlib>

#include "EvaluationComparison.h"
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const uint32_t seed = size == 0 ? 0 : data[size / 2];
  const comparison::Outcome outcome = comparison::CompareEvaluations(bytes, seed, 2000);
  if (!outcome.difference.empty()) {
    std::fprintf(stderr, "the evaluators differ:\n%s", outcome.difference.c_str());
    std::abort();
  }
  return 0;
}
