# ruletool ends every failure with a message and exit status 2: output that
# cannot be written, memory that runs out, a tree deeper than it follows.
# Run with -DRULETOOL=... -DLIBRARY=... -DSAMPLE_DATA=... -DSAMPLE_MAP=...
# -DWORK_DIR=... [-DSANITIZED=ON].
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(key "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]")
file(WRITE ${WORK_DIR}/sample.reg
  "REGEDIT4\n${key}\n\"InstalledData\"=\"${SAMPLE_DATA}\"\n\"InstalledMap\"=\"${SAMPLE_MAP}\"\n")

# Runs ruletool with `arguments` (a list) through `shell` (a prefix of sh
# commands), standard output to `output`; fails unless it exits 2 and its
# standard error holds `expected`.
function(expect_failure name shell output expected)
  string(REPLACE ";" " " command "${ARGN}")
  execute_process(COMMAND sh -c "${shell} exec ${RULETOOL} ${command} > ${output}"
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "${name}: exit ${status}, not 2 with '${expected}':\n${err}")
  endif()
endfunction()

foreach(command "dump ${SAMPLE_DATA}" "check ${SAMPLE_DATA} --json" "decompile ${SAMPLE_DATA}"
        "eval --library ${LIBRARY} --registry ${WORK_DIR}/sample.reg")
  expect_failure("${command} to a full device" "" /dev/full
    "ruletool: cannot write the standard output: No space left on device" ${command})
endforeach()

# Memory running out: a million records decompiled in 300 MB of address
# space. The sanitizers reserve more than that for themselves.
if(NOT SANITIZED)
  execute_process(COMMAND sh -c "head -c 9000000 /dev/zero > ${WORK_DIR}/zeros.dat")
  expect_failure("decompile out of memory" "ulimit -v 300000;" /dev/null
    "ruletool: out of memory" decompile ${WORK_DIR}/zeros.dat)
endif()

# A tree of 12,000 nots, deeper than ruletool follows: the module evaluates
# it, the picture leaves it out and says so.
string(REPEAT "BAABCB" 12000 nots)
file(WRITE ${WORK_DIR}/deep.txt "BAA${nots}AADBAAA")
execute_process(COMMAND sh -c "tr 'ABCD' '\\000\\001\\022\\002' < ${WORK_DIR}/deep.txt > ${WORK_DIR}/deep.dat")
file(WRITE ${WORK_DIR}/deep.map "1=Deep\n")
file(WRITE ${WORK_DIR}/deep.reg
  "REGEDIT4\n${key}\n\"InstalledData\"=\"${WORK_DIR}/deep.dat\"\n\"InstalledMap\"=\"${WORK_DIR}/deep.map\"\n")
execute_process(COMMAND ${RULETOOL} eval --library ${LIBRARY} --registry ${WORK_DIR}/deep.reg
    --trace Deep --dot
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "label=\"Deep: 1\""
   OR NOT err MATCHES "rule 1 is not drawn: its tree is deeper than ruletool follows")
  message(FATAL_ERROR "eval --trace --dot of a deep tree: exit ${status}\n${out}${err}")
endif()

# A source named as its own id lock: compile would rewrite it as the lock.
file(WRITE ${WORK_DIR}/own.ids "rule A = 1\n")
expect_failure("compile of a source that is its own lock" "" ${WORK_DIR}/own.out
  "own.ids would be its own id lock file" compile ${WORK_DIR}/own.ids -o ${WORK_DIR}/own.dat)
file(READ ${WORK_DIR}/own.ids kept)
if(NOT kept STREQUAL "rule A = 1\n")
  message(FATAL_ERROR "the source that is its own lock was rewritten:\n${kept}")
endif()

# Inputs that are no regular files are refused at once: a lock that links to
# a device (which a repository can hold), a source that is a FIFO. Today's
# reading of them would grow without bound or wait for a writer forever.
file(WRITE ${WORK_DIR}/zero.rules "rule A = 1\n")
file(CREATE_LINK /dev/zero ${WORK_DIR}/zero.ids SYMBOLIC)
# The address space is bounded where no sanitizer reserves its own.
set(bounded "ulimit -v 2000000;")
if(SANITIZED)
  set(bounded "")
endif()
expect_failure("compile with a lock that is a device" "${bounded}" ${WORK_DIR}/zero.out
  "zero.ids: is not a regular file" compile ${WORK_DIR}/zero.rules -o ${WORK_DIR}/zero.dat)
execute_process(COMMAND mkfifo ${WORK_DIR}/fifo.rules)
execute_process(COMMAND ${RULETOOL} check ${WORK_DIR}/fifo.rules TIMEOUT 20
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "fifo.rules: is not a regular file")
  message(FATAL_ERROR "check of a FIFO: exit ${status}, not 2 with 'is not a regular file':\n${err}")
endif()

# A test run ended from outside leaves no installation behind: SIGTERM a
# second into a run of cases that would take half a minute.
set(chain "")
foreach(level RANGE 16)
  math(EXPR next "${level} + 1")
  string(APPEND chain "rule R${level} = R${next} + R${next}\n")
endforeach()
file(WRITE ${WORK_DIR}/heavy.rules "${chain}rule R17 = 1\n")
string(REPEAT "case \"doubling\"\n  expect R0 = 131072\n" 3000 cases)
file(WRITE ${WORK_DIR}/heavy.ruletest "source \"heavy.rules\"\n${cases}")
file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
execute_process(COMMAND sh -c "TMPDIR='${WORK_DIR}/tmp' ${RULETOOL} test --library ${LIBRARY} \
${WORK_DIR}/heavy.ruletest > /dev/null & pid=$!; sleep 1; kill -TERM $pid; wait $pid; echo $?"
  OUTPUT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB left ${WORK_DIR}/tmp/*)
if(NOT status EQUAL 143 OR left)
  message(FATAL_ERROR "test ended by SIGTERM: status ${status}, left behind: ${left}")
endif()

# A temporary folder whose path holds a line break, which the registry file
# cannot name, is refused with a message.
file(MAKE_DIRECTORY "${WORK_DIR}/new\nline")
expect_failure("eval with TMPDIR holding a newline" "export TMPDIR='${WORK_DIR}/new
line';" ${WORK_DIR}/newline.out "the temporary folder's path holds a line break"
  eval ${WORK_DIR}/zero.rules --library ${LIBRARY})
