# The guide's last code block must be the program that the tests build.
file(READ ${GUIDE} guide)
file(READ ${PROGRAM} program)
string(FIND "${guide}" "```cpp\n${program}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${GUIDE} does not show ${PROGRAM} as it stands")
endif()
