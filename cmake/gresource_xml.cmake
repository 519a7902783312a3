# Writes the GResource description of the UI build folder and the icons (run with cmake -P):
#   -DUI_DIR=... -DICON_DIR=... -DOUT=...
# The UI's file names carry content hashes, so the list is made after each UI build.
file(GLOB_RECURSE ui_files RELATIVE ${UI_DIR} ${UI_DIR}/*)
list(SORT ui_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/com/kvq/dev/ui\">\n")
foreach(file ${ui_files})
  string(APPEND xml "    <file alias=\"${file}\">${UI_DIR}/${file}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/com/kvq/dev/icons\">\n")
foreach(icon icon.png tray.png tray-connecting.png tray-connected.png tray-no-answer.png)
  string(APPEND xml "    <file alias=\"${icon}\">${ICON_DIR}/${icon}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUT}.new "${xml}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
