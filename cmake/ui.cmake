# The web UI: `npm ci` (when the lock file changed or node_modules is missing), then the type
# check and the Vite build into KVQ_UI_DIST_DIR, with the service's addresses of this build.
# The shell compiles that folder into the program.
find_program(KVQ_NODE node REQUIRED)
find_program(KVQ_NPM npm REQUIRED)
find_program(KVQ_NPX npx REQUIRED)

# Debian 12's own nodejs is enough: Vite 6 and Vitest 3 run on Node.js 18, and the UI's tests
# list folders the way Node.js 18.20 does (recursive readdir, Dirent.parentPath).
set(KVQ_NODE_MINIMUM 18.20)
execute_process(COMMAND ${KVQ_NODE} --version OUTPUT_VARIABLE KVQ_NODE_VERSION
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" KVQ_NODE_VERSION "${KVQ_NODE_VERSION}")
if(KVQ_NODE_VERSION VERSION_LESS KVQ_NODE_MINIMUM)
  message(FATAL_ERROR
    "The web UI needs Node.js ${KVQ_NODE_MINIMUM} or newer, found ${KVQ_NODE_VERSION}")
endif()

set(KVQ_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KVQ_UI_DIST_DIR ${CMAKE_BINARY_DIR}/ui-dist)
set(KVQ_UI_ENDPOINTS ${KVQ_GENERATED_DIR}/service_endpoints.json)

# Every source file of the UI; node_modules and build output are not inputs.
file(GLOB KVQ_UI_TOP_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS ${KVQ_UI_DIR}/*)
set(KVQ_UI_SOURCES ${KVQ_UI_TOP_FILES})
foreach(folder src public build-support art tests)
  file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${KVQ_UI_DIR}/${folder}/*)
  list(APPEND KVQ_UI_SOURCES ${folder_files})
endforeach()

# npm ci rewrites node_modules/.package-lock.json, so it reruns only when the lock changes.
set(KVQ_UI_INSTALLED ${KVQ_UI_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${KVQ_UI_INSTALLED}
  COMMAND ${KVQ_NPM} ci --no-audit --no-fund
  DEPENDS ${KVQ_UI_DIR}/package.json ${KVQ_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${KVQ_UI_DIR}
  COMMENT "Installing the UI's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${KVQ_UI_DIST_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E env KVQ_SERVICE_ENDPOINTS=${KVQ_UI_ENDPOINTS}
    ${KVQ_NPM} run build -- --outDir ${KVQ_UI_DIST_DIR} --emptyOutDir --logLevel warn
  DEPENDS ${KVQ_UI_INSTALLED} ${KVQ_UI_SOURCES} ${KVQ_UI_ENDPOINTS}
  WORKING_DIRECTORY ${KVQ_UI_DIR}
  COMMENT "Building the web UI"
  VERBATIM)
add_custom_target(kvq_ui ALL DEPENDS ${KVQ_UI_DIST_DIR}/index.html)

# The sanitizer build repeats only the C++ unit tests.
if(KVQ_TESTS AND NOT KVQ_SANITIZE)
  enable_testing()
  add_test(NAME ui.unit COMMAND ${KVQ_NPX} vitest run WORKING_DIRECTORY ${KVQ_UI_DIR})
  set_tests_properties(ui.unit PROPERTIES LABELS unit TIMEOUT 300)
endif()
