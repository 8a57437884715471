# Runs the sample's rule tests with RULETOOL: every case must pass and every
# node and branch be covered. Then its reports must read as their readers
# read them: the JUnit file as XML of test suites and cases (PYTHON), the
# lcov tracefile through genhtml (GENHTML, where the tool wrote paths of
# this machine). OUT is WORK_DIR as the tool names it; LIBRARY, the
# module's --library where the tool would not find it alone.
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

if(GENHTML)
  execute_process(COMMAND ${GENHTML} --quiet --branch-coverage --output-directory ${WORK_DIR}/html
      ${WORK_DIR}/tests.info
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK_DIR}/html/index.html)
    message(FATAL_ERROR "genhtml does not take the lcov file (exit ${rc})\n${out}\n${err}")
  endif()
endif()
