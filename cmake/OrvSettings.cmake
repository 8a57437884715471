# One interface target carries the warnings and sanitizer switches, so that the
# library, its stand-ins, the tools and the tests all build by the same rules.
add_library(orv_settings INTERFACE)
target_compile_features(orv_settings INTERFACE cxx_std_17)
target_compile_options(orv_settings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  # Reports name their source file from the repository root (Src/TreeNode.cpp).
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
  # Builds of one commit in two folders give the same bytes: the debug
  # information names no folder either (the build folder, inside the
  # source's, is given last so that it is the one that applies there).
  -fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=
  -fdebug-prefix-map=${PROJECT_BINARY_DIR}=build
  # No unique global symbols: they would pin a shared library in memory, and a
  # host that unloads and loads it again must get a fresh reader.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<PLATFORM_ID:Windows>>>:-fno-gnu-unique>)

# Windows programs and libraries carry their own C++ runtime, so that Rule.dll
# needs no DLL beside it but the common library and the system's.
if(ORV_PLATFORM STREQUAL "Windows")
  # No link time in the PE header: two builds of one commit give one file.
  target_link_options(orv_settings INTERFACE -static -Wl,--no-insert-timestamp)
endif()

if(ORV_SANITIZE_THREAD)
  target_compile_options(orv_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orv_settings INTERFACE -fsanitize=thread)
endif()

if(ORV_SANITIZE)
  target_compile_options(orv_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(orv_settings INTERFACE -fsanitize=address,undefined)
endif()

# Coverage: every target is instrumented, and its counters are updated
# atomically, as the concurrency tests run threads.
if(ORV_COVERAGE)
  target_compile_options(orv_settings INTERFACE --coverage -fprofile-update=atomic)
  target_link_options(orv_settings INTERFACE --coverage)
endif()

# Fuzzers: every target is instrumented for coverage; only the fuzz
# executables link libFuzzer's main.
if(ORV_FUZZ)
  target_compile_options(orv_settings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(orv_settings INTERFACE -fsanitize=address,undefined)
endif()
