# kvq-netguard, the root helper of the system-wide mode: pkexec starts it, and it holds the
# user's nftables table through libnftables for as long as the program lives.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NFTABLES REQUIRED IMPORTED_TARGET libnftables)

file(GLOB KVQ_NETGUARD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/netguard/helper/*.cpp)
add_executable(kvq-netguard ${KVQ_NETGUARD_SOURCES})
target_link_libraries(kvq-netguard PRIVATE kvq_netguard PkgConfig::NFTABLES)
