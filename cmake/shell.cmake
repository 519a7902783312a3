# The desktop program: the GTK/WebKit shell, the entry point, and the UI compiled in as a
# GResource. WebKitGTK's 4.1 API is preferred; the 4.0 API has the same C interface.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
if(NOT WEBKIT_FOUND)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0)
endif()
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

option(KVQ_WEBDRIVER "Let WebDriver sessions drive the program (test builds only)" OFF)

set(KVQ_ICON_DIR ${CMAKE_SOURCE_DIR}/icons)
set(KVQ_GRESOURCE_XML ${CMAKE_BINARY_DIR}/generated/kvq.gresource.xml)
set(KVQ_GRESOURCE_C ${CMAKE_BINARY_DIR}/generated/kvq_resources.c)
add_custom_command(
  OUTPUT ${KVQ_GRESOURCE_C}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${KVQ_UI_DIST_DIR} -DICON_DIR=${KVQ_ICON_DIR}
          -DOUT=${KVQ_GRESOURCE_XML} -P ${CMAKE_SOURCE_DIR}/cmake/gresource_xml.cmake
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --target=${KVQ_GRESOURCE_C}
          ${KVQ_GRESOURCE_XML}
  DEPENDS ${KVQ_UI_DIST_DIR}/index.html ${KVQ_ICON_DIR}/icon.png ${KVQ_ICON_DIR}/tray.png
          ${KVQ_ICON_DIR}/tray-connecting.png ${KVQ_ICON_DIR}/tray-connected.png
          ${KVQ_ICON_DIR}/tray-no-answer.png
          ${CMAKE_SOURCE_DIR}/cmake/gresource_xml.cmake
  COMMENT "Compiling the UI and icons into a GResource")

file(GLOB KVQ_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(kvq_shell STATIC ${KVQ_SHELL_SOURCES})
target_include_directories(kvq_shell PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kvq_shell PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR
  nlohmann_json::nlohmann_json)

file(GLOB KVQ_MAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main/*.cpp)
add_executable(kvq ${KVQ_MAIN_SOURCES} ${KVQ_GRESOURCE_C})
set_source_files_properties(${KVQ_GRESOURCE_C} PROPERTIES COMPILE_OPTIONS "-w")
target_link_libraries(kvq PRIVATE kvq_shell kvq_lib)
if(KVQ_WEBDRIVER)
  target_compile_definitions(kvq PRIVATE KVQ_WEBDRIVER)
endif()

# Outlives the program to switch off a proxy it left pointing at its ports.
add_executable(kvq-guardian ${CMAKE_SOURCE_DIR}/src/guardian/kvq_guardian.cpp)
target_link_libraries(kvq-guardian PRIVATE kvq_system_proxy)
