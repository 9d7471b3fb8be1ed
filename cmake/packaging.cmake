# The Debian package (`./dev package`): the program, its desktop entry and icons (installed by the
# rules above), its manual page and the documents Debian asks for, put together by CPack.
#
# Name, maker and summary come from config/identity.h and the version from project(), which the
# program reads too (cmake/version.cmake), so the package and the program never disagree about who
# they are.
file(STRINGS ${CMAKE_SOURCE_DIR}/config/identity.h zk_identity ENCODING UTF-8
     REGEX "^inline constexpr std::string_view k[A-Za-z]+ = \".*\";$")
foreach(line IN LISTS zk_identity)
  string(REGEX MATCH "k([A-Za-z]+) = \"(.*)\";$" matched "${line}")
  set(zk_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(constant PackageName Authors Description)
  if(NOT DEFINED zk_${constant})
    message(FATAL_ERROR "config/identity.h has no k${constant}")
  endif()
endforeach()

set(zk_package_doc ${CMAKE_INSTALL_DATADIR}/doc/${zk_PackageName})
set(zk_package_files ${CMAKE_BINARY_DIR}/package-files)
# Both carry the version as @PROJECT_VERSION@, filled in here. Debian wants them compressed with
# gzip -9n (no name, no time stamp): made at configure time, so a release folder that only builds
# the program still has them for CPack.
file(MAKE_DIRECTORY ${zk_package_files})
foreach(source changelog zandell.1)
  configure_file(${CMAKE_SOURCE_DIR}/config/debian/${source} ${zk_package_files}/${source} @ONLY)
  execute_process(COMMAND gzip -9nc ${zk_package_files}/${source}
                  OUTPUT_FILE ${zk_package_files}/${source}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES config/debian/copyright ${zk_package_files}/changelog.gz DESTINATION ${zk_package_doc})
install(FILES ${zk_package_files}/zandell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A stripped install (CPack's) also drops the compilers' version notes, as Debian's own tools do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zandell\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${zk_PackageName})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR kestrova)
set(CPACK_PACKAGE_CONTACT "${zk_Authors} <zandell@kestrova.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://kestrova.example/zandell)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${zk_Description}")
# Debian shows the long description as it is written: lines of at most 79 characters, an empty
# one between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A single-user desktop vault for identity papers, certificates, proofs of"
  "experience, activity photos and portfolio projects, each record with its"
  "attached files, all encrypted on this machine: the database with SQLCipher 4,"
  "the attachments with AES-256-GCM under one data key, which is kept in the"
  "desktop's keyring or wrapped under an Argon2id key of an optional password."
  ""
  "The interface is in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The linked libraries come from dpkg-shlibdeps; these are needed at run time without being linked:
# Mesa's drivers (WebKitGTK aborts at start without them), the CJK font for the Chinese texts and
# the Latin face the front end asks for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri, fonts-noto-cjk, fonts-open-sans")
# Without a Secret Service the user key falls back to a private file; without a portal GTK's own
# file chooser is used; without a colour emoji font a photo with no picture shows a box.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring, xdg-desktop-portal-gtk | xdg-desktop-portal-backend, fonts-noto-color-emoji")

include(CPack)
