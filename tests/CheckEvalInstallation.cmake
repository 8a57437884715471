# ruletool eval names what is missing of an installation, and exits 2, where
# the module could only answer 0; an installation whose map names no rule is
# no error. Run with -DRULETOOL=... -DLIBRARY=... -DWORK_DIR=...
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Rule 1, the number 1, and a map naming it; an empty map.
file(WRITE ${WORK_DIR}/rules.txt "rule 1\n  number 1\n")
execute_process(COMMAND ${RULETOOL} asm ${WORK_DIR}/rules.txt -o ${WORK_DIR}/rules.dat
  RESULT_VARIABLE assembled)
if(NOT assembled EQUAL 0)
  message(FATAL_ERROR "cannot assemble the test's rule data")
endif()
file(WRITE ${WORK_DIR}/rules.map "1=Alpha\n")
file(WRITE ${WORK_DIR}/empty.map "")
set(key "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]")

function(registry name text)
  file(WRITE ${WORK_DIR}/${name}.reg "REGEDIT4\n${text}")
endfunction()
registry(no-key "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n")
registry(no-map "${key}\n\"InstalledData\"=\"${WORK_DIR}/rules.dat\"\n")
registry(no-data-file "${key}\n\"InstalledData\"=\"${WORK_DIR}/missing.dat\"\n\"InstalledMap\"=\"${WORK_DIR}/rules.map\"\n")
registry(no-names "${key}\n\"InstalledData\"=\"${WORK_DIR}/rules.dat\"\n\"InstalledMap\"=\"${WORK_DIR}/empty.map\"\n")

# case: registry file, expected exit status, what the output holds
set(cases
  "missing.reg|2|cannot read the registry file ${WORK_DIR}/missing.reg"
  "no-key.reg|2|has no key HKEY_LOCAL_MACHINE"
  "no-map.reg|2|the rules key has no string value InstalledMap"
  "no-data-file.reg|2|cannot read the rule data file ${WORK_DIR}/missing.dat"
  "no-names.reg|0|0 rule names loaded")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 registryFile)
  list(GET fields 1 expectedStatus)
  list(GET fields 2 expectedText)
  execute_process(COMMAND ${RULETOOL} eval --library ${LIBRARY} --registry ${WORK_DIR}/${registryFile}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expectedStatus)
    message(FATAL_ERROR "${registryFile}: exit ${status}, not ${expectedStatus}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${expectedText}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${registryFile}: no '${expectedText}' in\n${out}${err}")
  endif()
endforeach()

# A rule that the module reports on, evaluated: its report reaches standard
# error, and ruletool explains it after its own lines.
file(WRITE ${WORK_DIR}/divide.txt "rule 2\n  div\n    number 7\n    number 0\n")
execute_process(COMMAND ${RULETOOL} asm ${WORK_DIR}/divide.txt -o ${WORK_DIR}/divide.dat)
file(WRITE ${WORK_DIR}/divide.map "2=Divide\n")
registry(divide "${key}\n\"InstalledData\"=\"${WORK_DIR}/divide.dat\"\n\"InstalledMap\"=\"${WORK_DIR}/divide.map\"\n")
execute_process(COMMAND ${RULETOOL} eval --library ${LIBRARY} --registry ${WORK_DIR}/divide.reg Divide
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "Assertion failed: 0 != result2.ulNumber" report)
string(FIND "${err}" "are the rule module's reports of conditions it met" explained)
if(NOT status EQUAL 0 OR report EQUAL -1 OR explained EQUAL -1 OR NOT explained GREATER report)
  message(FATAL_ERROR "the module's report, explained after it, expected:\n${out}${err}")
endif()
string(FIND "${out}" "Divide: 0\n" answer)
if(answer EQUAL -1)
  message(FATAL_ERROR "the answer expected:\n${out}")
endif()

# A value that a rule asks for and that is not given is named as the source
# declares it.
file(WRITE ${WORK_DIR}/speed.rules "reserved LinkSpeed = 9\nrule Fast = LinkSpeed > 10\n")
execute_process(COMMAND ${RULETOOL} eval --library ${LIBRARY} ${WORK_DIR}/speed.rules Fast
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1
   OR NOT err MATCHES "Fast asks for LinkSpeed \\(reserved value 9 index 0\\), not given")
  message(FATAL_ERROR "a value not given: exit ${status}\n${out}${err}")
endif()
