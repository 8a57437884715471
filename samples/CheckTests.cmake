# Runs the sample's rule tests with RULETOOL: every case must pass and every
# node and branch be covered. Then its reports must read as their readers
# read them: the JUnit file as XML of test suites and cases (PYTHON); the
# lcov tracefile is left in WORK_DIR for genhtml, a test of its own. OUT is
# WORK_DIR as the tool names it, TESTS the suite as the tool names it and
# SUITE as this machine does; LIBRARY, the module's --library where the tool
# would not find it alone.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${RULETOOL} test ${LIBRARY} ${TESTS} --coverage --coverage-min 100
    --junit ${OUT}/junit.xml --lcov ${OUT}/tests.info
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "together 100.0%" OR NOT out MATCHES "\n([0-9]+) passed, 0 failed\n")
  message(FATAL_ERROR "ruletool test exited ${rc}\n--- output\n${out}\n--- errors\n${err}")
endif()
set(cases ${CMAKE_MATCH_1})

execute_process(COMMAND ${PYTHON} -c "
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag == 'testsuites', root.tag
cases = list(root.iter('testcase'))
assert all(c.get('name') and c.get('classname') for c in cases)
assert root.get('tests') == str(len(cases)) and root.get('failures') == '0'
print(len(cases))" ${WORK_DIR}/junit.xml
  RESULT_VARIABLE rc OUTPUT_VARIABLE junit ERROR_VARIABLE err)
string(STRIP "${junit}" junit)
if(NOT rc EQUAL 0 OR NOT junit STREQUAL cases)
  message(FATAL_ERROR "the JUnit file does not read as ${cases} passing cases: ${junit}\n${err}")
endif()


# The same suite split over two files that test the one source: one report
# for the source, merged from the cases of both, still every node and
# branch, and the same tracefile but for the source's path.
file(READ ${SUITE} suite)
string(FIND "${suite}" "\ncase \"the sample adapter\"" first)
string(FIND "${suite}" "\ncase \"an unsupported adapter" second)
if(first LESS 0 OR second LESS first)
  message(FATAL_ERROR "the sample's suite no longer has the cases that this test splits it at")
endif()
string(SUBSTRING "${suite}" 0 ${first} header)
math(EXPR length "${second} - ${first}")
string(SUBSTRING "${suite}" ${first} ${length} cases)
string(SUBSTRING "${suite}" ${second} -1 rest)
file(WRITE ${WORK_DIR}/first.ruletest "${header}${cases}")
file(WRITE ${WORK_DIR}/second.ruletest "${header}${rest}")
get_filename_component(suite_dir ${SUITE} DIRECTORY)
file(COPY ${suite_dir}/adapter-rules.rules DESTINATION ${WORK_DIR})
execute_process(COMMAND ${RULETOOL} test ${LIBRARY} ${OUT}/first.ruletest ${OUT}/second.ruletest
    --coverage --coverage-min 100 --lcov ${OUT}/split.info
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
string(REGEX MATCHALL "coverage of " reports "${out}")
list(LENGTH reports reports)
if(NOT rc EQUAL 0 OR NOT reports EQUAL 1 OR NOT out MATCHES "together 100.0%"
   OR NOT out MATCHES "\n${cases} passed, 0 failed\n")
  message(FATAL_ERROR "the split suite: exit ${rc}, ${reports} coverage reports\n--- output\n${out}\n--- errors\n${err}")
endif()
file(READ ${WORK_DIR}/tests.info whole)
file(READ ${WORK_DIR}/split.info split)
string(REGEX REPLACE "SF:[^\n]*" "SF:" whole "${whole}")
string(REGEX REPLACE "SF:[^\n]*" "SF:" split "${split}")
if(NOT whole STREQUAL split)
  message(FATAL_ERROR "the split suite's tracefile differs from the whole suite's:\n${split}\n--- whole\n${whole}")
endif()
