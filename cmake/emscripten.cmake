# The playground's WebAssembly build: Emscripten's own CMake platform, found
# where the installed Emscripten keeps it (Debian: /usr/share/emscripten).
find_program(ORV_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${ORV_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE ORV_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${ORV_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Debian's Emscripten runs node tools that find their packages (acorn) only
# through NODE_PATH, when it compiles and when it links.
set(ORV_EMSCRIPTEN_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER ${ORV_EMSCRIPTEN_LAUNCHER})
set(CMAKE_CXX_LINKER_LAUNCHER ${ORV_EMSCRIPTEN_LAUNCHER})
