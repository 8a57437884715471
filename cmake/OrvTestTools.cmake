# Tests that need a program from outside the project (Neovim, npm, genhtml).
# Where the program is missing, the test is still listed: it reports itself
# skipped, with the Debian package that brings the program, instead of
# failing, and the configure step says so once.

# Adds test `name`, which only says that it was skipped because `program`
# (from the Debian package `package`) is not there.
function(orv_add_skipped_test name program package)
  set(line "skipped: ${name} needs ${program}, from the Debian package ${package}")
  message(STATUS "${line}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${line}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()
