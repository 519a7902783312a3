# Addresses and names that belong to the VPN service. A test build may point them at loopback
# (a host setting may carry a port, as in 127.0.0.1:8443).
set(KVQ_SERVICE_HOST "example.com" CACHE STRING "Host name of the VPN service")
set(KVQ_INFO_ENTRY_DOMAIN "info.example.com" CACHE STRING "Domain that marks the subscription's information entry")
# Asked through the tunnel only when the service's version address does not answer there, to tell
# a dead tunnel from a service that is down: an address that answers any client. It learns only
# the VPN server's address (the request goes nowhere but through the connected core).
set(KVQ_TUNNEL_CHECK_ADDRESS "https://www.gstatic.com/generate_204" CACHE STRING
  "Address the connection check asks through the tunnel when the service does not answer")
# Pages only opened in the desktop's browser.
set(KVQ_PAGE_SETUP_HELP "https://example.com/help/setup" CACHE STRING "Setup help page")
set(KVQ_PAGE_TRIAL "https://example.com/trial" CACHE STRING "Trial offer page")
set(KVQ_PAGE_PRICES "https://example.com/prices" CACHE STRING "Price plans page")
set(KVQ_PAGE_DOWNLOAD "https://example.com/download" CACHE STRING "Download page")
set(KVQ_PAGE_SUPPORT_BOT "https://messenger.example.org/kvq_support_bot" CACHE STRING "Support bot in a messenger")
set(KVQ_PAGE_SOCIAL "https://social.example.org/kvq" CACHE STRING "Page in a social network")

# Where the proxy cores' releases are looked up (the releases API's latest release) and
# downloaded from (BASE/TAG/ASSET). A packager or a mirror may point them elsewhere; both must be
# https.
set(KVQ_XRAY_RELEASES_API "https://api.github.com/repos/XTLS/Xray-core/releases/latest"
  CACHE STRING "Latest-release address of the xray core")
set(KVQ_XRAY_DOWNLOAD_BASE "https://github.com/XTLS/Xray-core/releases/download"
  CACHE STRING "Download base of the xray core's release files")
set(KVQ_MIHOMO_RELEASES_API "https://api.github.com/repos/MetaCubeX/mihomo/releases/latest"
  CACHE STRING "Latest-release address of the mihomo core")
set(KVQ_MIHOMO_DOWNLOAD_BASE "https://github.com/MetaCubeX/mihomo/releases/download"
  CACHE STRING "Download base of the mihomo core's release files")

set(KVQ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/service_endpoints.hpp.in
  ${KVQ_GENERATED_DIR}/service_endpoints.hpp @ONLY)
# The UI reads the program's version (cmake/version.cmake) from the same file.
configure_file(${CMAKE_SOURCE_DIR}/cmake/service_endpoints.json.in
  ${KVQ_GENERATED_DIR}/service_endpoints.json @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/core_releases.hpp.in
  ${KVQ_GENERATED_DIR}/core_releases.hpp @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/core_releases.json.in
  ${KVQ_GENERATED_DIR}/core_releases.json @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/program_version.hpp.in
  ${KVQ_GENERATED_DIR}/program_version.hpp @ONLY)
add_custom_target(kvq_service_header)
