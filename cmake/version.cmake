# The program's version, written only here: the update check compares it with the service's
# (generated/program_version.hpp), the settings window's Info tab shows it (programVersion in
# generated/service_endpoints.json), and the Debian package and its AppStream release carry it.
set(KVQ_VERSION "0.2.3")
