# Every RUNPATH entry of the FILES (a list) names a folder by itself: an
# absolute path, or one from $ORIGIN. An empty entry is the current folder to
# the loader, and a relative one a folder under it: a library planted where a
# tool is started would run its code.
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -d ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  if(NOT out MATCHES "Library (runpath|rpath): \\[([^]\n]*)\\]")
    continue()
  endif()
  set(path "${CMAKE_MATCH_2}")
  # The entries, the empty ones kept: "a::b:" is a, "", b, "".
  string(REPLACE ":" ";" entries "x${path}x")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^x|x$" "" entry "${entry}")
    if(NOT entry MATCHES "^(/|\\$ORIGIN)")
      message(SEND_ERROR "${file}: RUNPATH '${path}' has the entry '${entry}'")
    endif()
  endforeach()
endforeach()
