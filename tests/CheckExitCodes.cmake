# One meaning of ruletool's exit status across the commands that judge
# sources: 0 clean or warnings only, 1 findings that fail (errors, -Werror,
# failed cases, differences, files that would change), 2 the tool could not
# do its work (a file it cannot read).
# Run with -DRULETOOL=... -DLIBRARY=... -DWORK_DIR=... [-DPROVER=ON].
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/clean.rules "reserved Speed = 4\nrule Fast = Speed > 10\n")
file(WRITE ${WORK_DIR}/clean.ids "Fast 1000\n")
file(WRITE ${WORK_DIR}/warned.rules "reserved Speed = 4\nreserved Unused = 5\nrule Fast = Speed > 10\n")
file(WRITE ${WORK_DIR}/warned.ids "Fast 1000\n")
file(WRITE ${WORK_DIR}/broken.rules "reserved Speed = 4\nrule Fast = Speed >\n")
file(WRITE ${WORK_DIR}/slower.rules "reserved Speed = 4\nrule Fast = Speed > 100\n")
file(WRITE ${WORK_DIR}/slower.ids "Fast 1000\n")
file(WRITE ${WORK_DIR}/unformatted.rules "reserved Speed = 4\nrule Fast = Speed>10\n")
file(WRITE ${WORK_DIR}/passes.ruletest
  "source \"clean.rules\"\ncase \"fast\"\n  given Speed = 100\n  expect Fast = yes\n")
file(WRITE ${WORK_DIR}/fails.ruletest
  "source \"clean.rules\"\ncase \"fast\"\n  given Speed = 1\n  expect Fast = yes\n")

set(W ${WORK_DIR})
set(cases
  "0|check ${W}/clean.rules"
  "0|check ${W}/warned.rules"
  "1|check -Werror ${W}/warned.rules"
  "1|check ${W}/broken.rules"
  "2|check ${W}/missing.rules"
  "0|compile ${W}/warned.rules -o ${W}/warned.dat"
  "1|compile -Werror ${W}/warned.rules -o ${W}/warned.dat"
  "1|compile ${W}/broken.rules -o ${W}/broken.dat"
  "2|compile ${W}/missing.rules -o ${W}/missing.dat"
  "0|test --library ${LIBRARY} ${W}/passes.ruletest"
  "1|test --library ${LIBRARY} ${W}/fails.ruletest"
  "2|test --library ${LIBRARY} ${W}/missing.ruletest"
  "0|fmt --check ${W}/clean.rules"
  "1|fmt --check ${W}/unformatted.rules"
  "2|fmt --check ${W}/missing.rules")
if(PROVER)
  list(APPEND cases
    "0|diff --library ${LIBRARY} ${W}/clean.rules ${W}/clean.rules"
    "1|diff --library ${LIBRARY} ${W}/clean.rules ${W}/slower.rules"
    "2|diff --library ${LIBRARY} ${W}/clean.rules ${W}/missing.rules")
endif()

set(wrong "")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([0-9])\\|(.*)$" parsed "${case}")
  set(expected ${CMAKE_MATCH_1})
  separate_arguments(arguments UNIX_COMMAND "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${RULETOOL} ${arguments} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status STREQUAL expected)
    string(APPEND wrong "  ruletool ${CMAKE_MATCH_2}: exit ${status}, not ${expected}\n")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "exit statuses that break their one meaning:\n${wrong}")
endif()
