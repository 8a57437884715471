# The playground (the preset `playground`): the page in site/, made from a
# WebAssembly build of the toolchain and the module (wasm/, with Emscripten)
# and the page's packages (npm/, from the lock file), and the tool that the
# browser test compares the page's answers with (native/, ruletool for this
# machine). Each build is a tree of its own under this one.
set(orv_source ${PROJECT_SOURCE_DIR})
set(orv_native ${PROJECT_BINARY_DIR}/native)
set(orv_wasm ${PROJECT_BINARY_DIR}/wasm)
set(orv_npm ${PROJECT_BINARY_DIR}/npm)
set(orv_site ${PROJECT_BINARY_DIR}/site)
find_program(ORV_NODE node REQUIRED)
find_program(ORV_NPM npm REQUIRED)

add_custom_target(playground-native
  COMMAND ${CMAKE_COMMAND} -S ${orv_source} -B ${orv_native} -G Ninja
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF -DORV_WITH_Z3=OFF
  COMMAND ${CMAKE_COMMAND} --build ${orv_native} --target ruletool
  COMMENT "Building ruletool for this machine"
  VERBATIM)

add_custom_target(playground-core
  COMMAND ${CMAKE_COMMAND} -S ${orv_source} -B ${orv_wasm} -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${orv_source}/cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release
    -DORV_BUILD_TESTS=OFF
  COMMAND ${CMAKE_COMMAND} --build ${orv_wasm}
  COMMENT "Building the toolchain and the module with Emscripten"
  VERBATIM)

# The packages as the lock file pins them, installed again when it changes.
add_custom_command(OUTPUT ${orv_npm}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E copy ${orv_source}/playground/package.json
    ${orv_source}/playground/package-lock.json ${orv_npm}
  COMMAND ${ORV_NPM} ci --prefix ${orv_npm} --no-audit --no-fund --loglevel=error
  DEPENDS ${orv_source}/playground/package.json ${orv_source}/playground/package-lock.json
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

add_custom_target(playground ALL
  COMMAND ${ORV_NODE} ${orv_source}/playground/build.mjs
    --core ${orv_wasm}/playground/playground-core.js --modules ${orv_npm}/node_modules --out ${orv_site}
  COMMAND ${CMAKE_COMMAND} -E echo "The playground is ${orv_site}/index.html: open file://${orv_site}/index.html in a browser, or serve the folder (python3 -m http.server -d ${orv_site}) and open http://localhost:8000/"
  DEPENDS ${orv_npm}/node_modules/.package-lock.json
  COMMENT "Putting the page together"
  VERBATIM)
add_dependencies(playground playground-core playground-native)

# The browser test: Debian's Chromium, driven by puppeteer-core from the
# page's packages; its screenshots stay in screenshots/.
enable_testing()
find_program(ORV_CHROMIUM NAMES chromium chromium-browser)
add_test(NAME playground_in_chromium
  COMMAND ${ORV_NODE} ${orv_source}/playground/tests/browser.test.mjs)
set_tests_properties(playground_in_chromium PROPERTIES
  ENVIRONMENT "NODE_PATH=${orv_npm}/node_modules;ORV_PLAYGROUND_SITE=${orv_site};ORV_CHROMIUM=${ORV_CHROMIUM};ORV_RULETOOL=${orv_native}/tools/ruletool;ORV_SAMPLES=${orv_source}/samples;ORV_SCREENSHOTS=${PROJECT_BINARY_DIR}/screenshots"
  TIMEOUT 300)

# The budgets (a benchmark, not a test): the page's size, the time to its
# first answers, a keystroke to new diagnostics on 1,000 rules.
#   cmake --build --preset playground --target playground-budgets
add_custom_target(playground-budgets
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${orv_npm}/node_modules ORV_CHROMIUM=${ORV_CHROMIUM}
    ${ORV_NODE} ${orv_source}/playground/bench/budgets.mjs ${orv_site} 5
  DEPENDS playground
  USES_TERMINAL
  VERBATIM)
