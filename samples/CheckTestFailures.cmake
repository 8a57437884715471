# ruletool test on failing and bad test files: a failure exits 1 with what
# was expected, what came and why; --run chooses cases, and fails when it
# chooses none; --json reads as JSON; a name that the source does not
# declare, or a syntax error, exits 2 at its position, with the nearest
# names that it does. Run with -DRULETOOL=... [-DLIBRARY=...] -DSOURCE=...
# -DWORK_DIR=... -DOUT=... (WORK_DIR as the tool names it) -DPYTHON=...
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE} DESTINATION ${WORK_DIR})
get_filename_component(source_name ${SOURCE} NAME)

# Runs `ruletool test` on the test file `text` with `arguments`; fails unless
# it exits `status` and its output (standard output and error) matches each
# of the regular expressions after EXPECT.
function(expect name text status)
  cmake_parse_arguments(ARG "" "" "ARGUMENTS;EXPECT" ${ARGN})
  file(WRITE ${WORK_DIR}/${name}.ruletest "source \"${source_name}\"\n${text}")
  execute_process(COMMAND ${RULETOOL} test ${LIBRARY} ${OUT}/${name}.ruletest ${ARG_ARGUMENTS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" all "${out}${err}")
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "${name}: exit ${rc}, not ${status}\n${all}")
  endif()
  foreach(expected IN LISTS ARG_EXPECT)
    if(NOT all MATCHES "${expected}")
      message(FATAL_ERROR "${name}: no '${expected}' in\n${all}")
    endif()
  endforeach()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(slow "given PciIdentity = 0x1B4:0x42:0x1C0:0x7\ngiven LinkSpeed = 100\n")
expect(failing "${slow}case \"slow\" expect JumboFrameSize = 9014\ncase \"fine\" expect JumboFrameSize = 0\n" 1
  EXPECT "FAIL  slow \\([^\n]*failing.ruletest:4\\)\n"
         "      JumboFrameSize: expected 9014, got 0\n"
         "why: JumboFrameSize = SupportsJumboFrames && 9014 -> 0, because SupportsJumboFrames -> no, because IsSupportedAdapter -> yes with PciIdentity = [^;]*; then LinkSpeed >= 1000 -> no with LinkSpeed = 100 \\("
         "ok    fine\n" "1 passed, 1 failed\n")
expect(chosen "${slow}case \"slow\" expect JumboFrameSize = 9014\ncase \"fine\" expect JumboFrameSize = 0\n" 0
  ARGUMENTS --run "^fi" EXPECT "ok    fine\n1 passed, 0 failed\n")
expect(json "${slow}case \"slow\" expect JumboFrameSize = 9014\n" 1 ARGUMENTS --json)
execute_process(COMMAND ${PYTHON} -c "import json, sys; r = json.loads(sys.argv[1]); \
assert r['failed'] == 1 and r['cases'][0]['expectations'][0]['actual'] == '0' and 'why' in r['cases'][0]['expectations'][0]" "${output}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--json does not read as the results: ${err}\n${output}")
endif()
expect(unknown "case \"x\" expect Nope = 1\n" 2 EXPECT "unknown.ruletest:2:17: error: 'Nope' names no rule of the source")
# A misspelt name: the compiler's did-you-mean, with a note in the source
# ('.' stands for the ';' that would split the list of expressions).
expect(near "given LinkSped = 100\ncase \"x\" expect SupportsJumboFrame = no\n" 2
  EXPECT "near.ruletest:2:7: error: 'LinkSped' names no reserved value of the source. did you mean 'LinkSpeed'\\?"
         "near.ruletest:3:17: error: 'SupportsJumboFrame' names no rule of the source. did you mean 'SupportsJumboFrames'\\?"
         "adapter-rules.rules:24:9: note: 'SupportsJumboFrames' is defined here\n  24 \\| rule 20 SupportsJumboFrames"
         "fix-it:[^\n]*near.ruletest:{3:17-3:35}:\"SupportsJumboFrames\"")
# --run that selects no case passes nothing.
expect(nothing_chosen "${slow}case \"slow\" expect JumboFrameSize = 0\n" 1 ARGUMENTS --run "^fast"
  EXPECT "--run '\\^fast' selects no case")
expect(syntax "case \"x\" expect JumboFrameSize 1\n" 2
  EXPECT "syntax.ruletest:2:32: error: expected '=', found '1'")
expect(coverage "${slow}case \"slow\" expect JumboFrameSize = 0\n" 1 ARGUMENTS --coverage-min 100
  EXPECT "is covered [0-9.]+%, below the minimum of 100%")
