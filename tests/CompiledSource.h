// A rule language source compiled for a test: the test fails, naming the
// first error, where it does not compile.
#ifndef TESTS_COMPILED_SOURCE_H
#define TESTS_COMPILED_SOURCE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/RuleLanguage.h"

namespace compiled_source {

inline rulekit::CompiledRules Compile(const std::string& source) {
  rulekit::CompiledRules compiled;
  std::vector<rulekit::Diagnostic> errors;
  EXPECT_TRUE(rulekit::CompileRules(source, {}, &compiled, &errors))
      << source << (errors.empty() ? "" : errors[0].message);
  return compiled;
}

}  // namespace compiled_source

#endif  // TESTS_COMPILED_SOURCE_H
