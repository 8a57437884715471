# The MinGW-w64 tools and sysroot for ORV_MINGW_TRIPLE.
set(CMAKE_C_COMPILER ${ORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ORV_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine, in the build's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)

# Programs reserve the 8 MiB of stack that Linux gives a main thread: the
# tools walk trees recursively, to 10,000 levels. The module takes its
# host's stack and needs little of it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--stack,8388608")

# The libraries that hosts load carry the C++ runtime of the win32 thread
# model; programs keep the POSIX one, whose library has std::thread.
set(ORV_LIBRARY_LINK_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/mingw-link-win32-threads)
