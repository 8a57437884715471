# ruletool.exe's file commands as processes: dump of the sample, assembled
# back by asm, gives the same bytes; --version names Rule.dll.
function(run)
  execute_process(COMMAND ${WINE_RUN} ${RULETOOL} ${ARGV}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ruletool ${ARGV} exited ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
run(dump ${DATA} --map ${MAP})
file(WRITE ${WORK_DIR}/sample.txt "${out}")
run(asm ${WORK_DIR}/sample.txt -o ${WORK_DIR}/sample.dat)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DATA} ${WORK_DIR}/sample.dat
  RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "dump and asm of ${DATA} give other bytes")
endif()
run(--version)
if(NOT out MATCHES "^ruletool for Rule Module [0-9.]+ \\(Rule\\.dll\\)")
  message(FATAL_ERROR "ruletool --version says: ${out}")
endif()
