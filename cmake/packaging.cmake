# The Debian package kvq-vpn (`cpack -G DEB`; scripts/package.sh runs it on the hardened Release
# build): the program, its desktop entry, its AppStream metadata, its theme icons and its
# documents. The proxy cores are not part of it (see README.Debian).
#
# The program starts its companion cores from the folder of its real executable, so the executable
# lives in its own folder, lib/kvq-vpn, and bin/kvq is only a link to it.

set(KVQ_PACKAGE_MAINTAINER "KVQ VPN developers <packages@kvq.example>"
  CACHE STRING "Maintainer field of the Debian package")
# Software centres link to this page and show the screenshots of docs/ from its screenshots/
# folder (AppStream wants web addresses for them). A placeholder until the project has a page.
set(KVQ_HOMEPAGE "https://example.com/kvq-vpn" CACHE STRING "Home page of the project")

set(kvq_packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(kvq_package_stage ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kvq kvq-guardian kvq-netguard RUNTIME DESTINATION lib/kvq-vpn)
# install() copies a symbolic link as a link.
file(MAKE_DIRECTORY ${kvq_package_stage})
file(CREATE_LINK ../lib/kvq-vpn/kvq ${kvq_package_stage}/kvq SYMBOLIC)
install(FILES ${kvq_package_stage}/kvq DESTINATION bin)

install(FILES ${kvq_packaging_dir}/com.kvq.dev.desktop DESTINATION share/applications)

# The polkit action through which pkexec starts kvq-netguard for the system-wide mode.
configure_file(${kvq_packaging_dir}/com.kvq.dev.netguard.policy.in
  ${kvq_package_stage}/com.kvq.dev.netguard.policy @ONLY)
install(FILES ${kvq_package_stage}/com.kvq.dev.netguard.policy DESTINATION share/polkit-1/actions)

# AppStream metadata; its release is this version, dated by the newest changelog entry.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvq_packaging_dir}/changelog)
execute_process(COMMAND dpkg-parsechangelog -l ${kvq_packaging_dir}/changelog -S Timestamp
  OUTPUT_VARIABLE kvq_release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d @${kvq_release_time} +%Y-%m-%d
  OUTPUT_VARIABLE KVQ_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${kvq_packaging_dir}/com.kvq.dev.metainfo.xml.in
  ${kvq_package_stage}/com.kvq.dev.metainfo.xml @ONLY)
install(FILES ${kvq_package_stage}/com.kvq.dev.metainfo.xml DESTINATION share/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/hicolor/${size}x${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME com.kvq.dev.png)
endforeach()
# The window icon is the 512 px size.
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.png
  DESTINATION share/icons/hicolor/512x512/apps RENAME com.kvq.dev.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/kvq.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME com.kvq.dev.svg)
# The tray icon's pictures, one per state of the connection, as status icons (the program writes
# the same pictures into its runtime folder for the tray, so it needs none installed).
foreach(state tray tray-connecting tray-connected tray-no-answer)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/hicolor/tray-16/${state}.png
    DESTINATION share/icons/hicolor/16x16/status RENAME com.kvq.dev-${state}.png)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${state}.png
    DESTINATION share/icons/hicolor/24x24/status RENAME com.kvq.dev-${state}.png)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${state}.svg
    DESTINATION share/icons/hicolor/scalable/status RENAME com.kvq.dev-${state}.svg)
endforeach()

# Documents compressed as Debian policy asks (-n: no name or time stamp in the archive).
function(kvq_gzip_for_package source)
  get_filename_component(name ${source} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9 -n -c ${source}
    OUTPUT_FILE ${kvq_package_stage}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()
kvq_gzip_for_package(${kvq_packaging_dir}/changelog)
kvq_gzip_for_package(${kvq_packaging_dir}/kvq.1)
install(FILES ${kvq_package_stage}/kvq.1.gz DESTINATION share/man/man1)
install(FILES ${kvq_packaging_dir}/copyright ${kvq_packaging_dir}/README.Debian
  ${kvq_package_stage}/changelog.gz DESTINATION share/doc/kvq-vpn)

set(CPACK_GENERATOR DEB)
# /usr, where the polkit action says the helper is (KVQ_NETGUARD_PATH).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME kvq-vpn)
set(CPACK_PACKAGE_VERSION ${KVQ_VERSION})
set(CPACK_PACKAGE_VENDOR "KVQ VPN developers")
set(CPACK_PACKAGE_CONTACT ${KVQ_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gsettings with the GNOME proxy schemas sets the system proxy; lsb_release tells the desktop.
# pkexec starts kvq-netguard when all programs are to go through the VPN (the mode is off,
# and its switch says why, without it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libglib2.0-bin, gsettings-desktop-schemas, lsb-release, pkexec")
# On KDE Plasma, Plasma's own proxy settings are written with kwriteconfig5 (or 6).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libkf5config-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop client for a subscription VPN service
KVQ VPN imports the servers of a VPN subscription, and servers added by hand
as share links, measures their delay and connects through the one you pick by
running the Xray core, or lets the mihomo core choose automatically. It points
the GNOME or KDE Plasma system proxy at the running core and stays in the tray
while its window is closed.
.
The proxy cores xray and mihomo are not included and never downloaded by the
program; it finds them in /usr/lib/kvq-vpn, in the user's data folder or on
PATH (see /usr/share/doc/kvq-vpn/README.Debian).")

include(CPack)
