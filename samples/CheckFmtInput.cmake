# ruletool fmt on standard input ('-'), as editors and pre-commit hooks run
# formatters: a test file by the name that --assume-filename gives it, a
# source without one; --check names the input by that name in its diff.
# Run with -DRULETOOL=... -DTESTS=FILE.ruletest -DSOURCE=FILE.rules -DWORK_DIR=...
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs `ruletool fmt ARGUMENTS` on the text of `input`; fails unless it
# exits `status` and prints `expected`.
function(expect input status expected)
  execute_process(COMMAND ${RULETOOL} fmt ${ARGN} INPUT_FILE ${input}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT rc EQUAL status OR NOT out STREQUAL expected)
    message(FATAL_ERROR "fmt ${ARGN} < ${input}: exit ${rc}, not ${status}\n--- got\n${out}\n--- expected\n${expected}\n${err}")
  endif()
endfunction()

file(READ ${TESTS} tests)
file(READ ${SOURCE} source)
expect(${TESTS} 0 "${tests}" - --assume-filename suite.ruletest)
expect(${SOURCE} 0 "${source}" -)
file(WRITE ${WORK_DIR}/crowded.ruletest "source \"a.rules\"\ncase \"x\" expect A = 1\n")
expect(${WORK_DIR}/crowded.ruletest 1
  "--- suite.ruletest\n+++ suite.ruletest\n@@ -1,2 +1,3 @@\n source \"a.rules\"\n-case \"x\" expect A = 1\n+case \"x\"\n+  expect A = 1\n"
  --check - --assume-filename suite.ruletest)

# A file's NUL bytes are text like any other: the output holds them, and so
# formats to itself. NUL_BYTES names such a file.
execute_process(COMMAND ${RULETOOL} fmt - --assume-filename nul.ruletest INPUT_FILE ${NUL_BYTES}
  OUTPUT_FILE ${WORK_DIR}/nul-once.ruletest RESULT_VARIABLE rc)
execute_process(COMMAND ${RULETOOL} fmt - --assume-filename nul.ruletest
  INPUT_FILE ${WORK_DIR}/nul-once.ruletest OUTPUT_FILE ${WORK_DIR}/nul-twice.ruletest
  RESULT_VARIABLE again)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/nul-once.ruletest
  ${WORK_DIR}/nul-twice.ruletest RESULT_VARIABLE differ)
if(NOT rc EQUAL 0 OR NOT again EQUAL 0 OR NOT differ EQUAL 0)
  message(FATAL_ERROR "fmt of ${NUL_BYTES}: exits ${rc} and ${again}, outputs differ: ${differ}")
endif()
