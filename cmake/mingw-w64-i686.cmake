# Cross-builds for 32-bit Windows with Debian's MinGW-w64 (the -posix compilers).
# Its programs run under 32-bit Wine (Debian's wine32:i386).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
