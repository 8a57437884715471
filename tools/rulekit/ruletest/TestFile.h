// Test files of rule sets (NAME.ruletest): the source they test, the host's
// answers that every case starts from, and cases, each with answers of its
// own and what the rules must answer. A table writes many cases at once,
// one row each. docs/testing-rules.md describes the syntax.
#ifndef RULEKIT_TEST_FILE_H
#define RULEKIT_TEST_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "language/RuleLanguage.h"

namespace rulekit {

// A value as a test writes it: the host's answer for a reserved value, or
// what a rule must answer.
struct TestValue {
  enum class Kind {
    kNumber,      // 5, 0x10
    kList,        // [0x1B4:0x42:*:*], or one identity 0x1B4:0x42:0x1C0:0x7
    kYes,         // a condition that answers 1
    kNo,          // a condition that answers 0
    kFalse,       // EvaluateRule answers false
    kUnanswered,  // the host leaves the record as it found it
  };
  Kind kind = Kind::kNumber;
  uint32_t number = 0;
  std::vector<uint16_t> list;
};

// "5", "[0x1b4:0x42:*:*]", "yes": a value as the test files write it.
std::string TestValueText(const TestValue& value);

// A reserved value or a rule, by name or, for a reserved value of a raw
// installation, as reserved(ID[, INDEX[, TAG]]).
struct TestSubject {
  std::string name;  // empty for a raw reserved value
  uint16_t id = 0;
  uint8_t index = 0;
  uint8_t tag = 0;
  int line = 0;
  int column = 0;
  int length = 0;  // as written, quotes and all
};

// `given SUBJECT = VALUE` (the host's answer) or `expect SUBJECT = VALUE`
// (the rule's); in a table, one cell under its column's subject.
struct TestStatement {
  TestSubject subject;
  TestValue value;
};

struct TestCase {
  std::string name;
  int line = 0;
  std::vector<TestStatement> givens;        // over the file's own
  std::vector<TestStatement> expectations;  // in the order written
  std::vector<std::string> reports;         // the report lines that the case expects, in order
  bool reportsGiven = false;                // `report` statements were written: exactly these
};

struct TestFile {
  std::string source;  // the rule source that it tests, relative to the test file
  int sourceLine = 0;
  std::vector<TestStatement> givens;  // the base adapter: every case starts from these
  std::vector<TestCase> cases;        // a table's rows among them, one case each
};

// One answer of the host as adapter files and `ruletool eval --reserved`
// write it after '=': a number, a list as the test files write one
// ([0x1B4:0x42:*:*], or one identity 0x1B4:0x42:0x1C0:0x7), or the
// older list:V,V,... False with `error`, its column counted from 1 at the
// text's start.
bool ParseHostValue(const std::string& text, TestValue* value, Diagnostic* error);

// Parses a test file; false with `error` at the first error. Names are
// resolved against the source when the tests run.
bool ParseTestFile(const std::string& text, TestFile* out, Diagnostic* error);

// A test file in the canonical layout, what `ruletool fmt` writes for it:
// `source`, the base adapter's `given`s, and each `case` and `table` at the
// line's start, one statement a line; a case's statements and a table's
// rows indented two spaces, the rows' '|'s aligned, each column as wide as
// its widest cell; one space between tokens, none inside brackets or
// around a PCI group's ':'; comments kept, and one blank line where the
// file has any. Only white space changes. False with `error` when the file
// does not parse.
bool FormatTestFile(const std::string& text, std::string* formatted, Diagnostic* error);

// Whether a case named `name` is chosen by `pattern` (ruletool test --run):
// the pattern matches anywhere in the name, `*` standing for any run of
// characters and `?` for any one; a leading `^` holds it to the name's start
// and a trailing `$` to its end. Takes time linear in the name for each
// character of the pattern, whatever either holds.
bool CaseNameMatches(const std::string& name, const std::string& pattern);

}  // namespace rulekit

#endif  // RULEKIT_TEST_FILE_H
