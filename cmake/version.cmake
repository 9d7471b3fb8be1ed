# The program's version is written once, in project() in CMakeLists.txt. This makes it readable to
# the C++ as config/version.h (config/identity.h hands it on as kVersion); the front end reads the
# same line at build time (ui/tools/project-version.js) and the package fills it into its manual
# page and changelog (cmake/packaging.cmake).
set(ZK_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_SOURCE_DIR}/config/version.h.in ${ZK_VERSION_DIR}/config/version.h @ONLY)
# The configuration library (CMakeLists.txt) exposes it beside config/identity.h.
