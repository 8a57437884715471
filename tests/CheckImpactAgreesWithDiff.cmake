# diff and impact agree: every counterexample that diff proves, as an
# adapter of a fleet, is counted by impact as a change of its rule, both
# through the module; and on a fleet inside the declared domains, no rule
# that diff proves the same changes.
#   -DRULETOOL=... -DLIBRARY=... -DOLD=... -DNEW=... -DFLEET=... -DWORK_DIR=...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${RULETOOL} diff --json --adapter-out ${WORK_DIR}/adapters
    --library ${LIBRARY} ${OLD} ${NEW}
  OUTPUT_VARIABLE diff RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "diff exited ${status}, not 1: the pair must differ\n${diff}")
endif()

# The counterexamples as a fleet: one adapter for each rule that differs.
string(JSON rules LENGTH "${diff}" rules)
math(EXPR last "${rules} - 1")
set(fleet "")
set(differing "")
set(same "")
foreach(i RANGE ${last})
  string(JSON name GET "${diff}" rules ${i} name)
  string(JSON verdict GET "${diff}" rules ${i} verdict)
  if(verdict STREQUAL "same")
    list(APPEND same ${name})
  elseif(verdict STREQUAL "differs")
    file(STRINGS ${WORK_DIR}/adapters/${name}.adapter lines REGEX "^[0-9]")
    set(values "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE " .*" "" value "${line}")
      string(APPEND values " ${value}")
    endforeach()
    string(APPEND fleet "counterexample-${name}${values}\n")
    list(APPEND differing ${name})
  endif()
endforeach()
if(NOT differing OR NOT same)
  message(FATAL_ERROR "the pair should have rules that differ and rules that are the same:\n${diff}")
endif()
file(WRITE ${WORK_DIR}/counterexamples.fleet "${fleet}")

# Each rule's changed count in impact's table.
function(changed_counts fleet_file out_prefix)
  execute_process(COMMAND ${RULETOOL} impact --json --library ${LIBRARY} ${OLD} ${NEW}
      --fleet ${fleet_file}
    OUTPUT_VARIABLE impact RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status GREATER 1)
    message(FATAL_ERROR "impact exited ${status}: ${errors}")
  endif()
  string(JSON count LENGTH "${impact}" rules)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${impact}" rules ${i} name)
    string(JSON changed GET "${impact}" rules ${i} changed)
    set(${out_prefix}_${name} ${changed} PARENT_SCOPE)
  endforeach()
endfunction()

changed_counts(${WORK_DIR}/counterexamples.fleet counter)
foreach(name IN LISTS differing)
  if(NOT counter_${name} GREATER 0)
    message(FATAL_ERROR "diff proves that ${name} differs, and impact counts no change of it "
      "on the counterexample:\n${fleet}")
  endif()
endforeach()

changed_counts(${FLEET} fleet)
foreach(name IN LISTS same)
  if(NOT fleet_${name} EQUAL 0)
    message(FATAL_ERROR "diff proves ${name} the same, and impact counts ${fleet_${name}} "
      "adapters of ${FLEET} whose answer changes")
  endif()
endforeach()
message(STATUS "agree: ${differing} differ on their counterexamples; ${same} change for no adapter")
