# Stand-in until the web UI is built here: a minimal page.
set(KVQ_UI_DIST_DIR ${CMAKE_SOURCE_DIR}/cmake/placeholder-ui)
add_custom_target(kvq_ui)
