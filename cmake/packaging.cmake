# Packages (CPack): a .deb on Linux, a .zip for each Windows build. Names and
# versions come from the project() call.
set(CPACK_PACKAGE_NAME quenlow)
set(CPACK_PACKAGE_VENDOR "Quenlow")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of Flashget, Thunder and QQDL download links")
# Who answers for the package; a build for another distributor sets its own.
set(QUENLOW_MAINTAINER "Quenlow developers <developers@quenlow.org>" CACHE STRING
  "The package's maintainer: a name and a mail address")
set(CPACK_PACKAGE_CONTACT "${QUENLOW_MAINTAINER}")

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUENLOW_WINDOWS_ARCH x64)
  else()
    set(QUENLOW_WINDOWS_ARCH x86)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/app/windows/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quenlow-${PROJECT_VERSION}-windows-${QUENLOW_WINDOWS_ARCH})
else()
  configure_file(${PROJECT_SOURCE_DIR}/app/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlow)
  # A native package's changelog, compressed as Debian keeps it.
  configure_file(${PROJECT_SOURCE_DIR}/app/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(quenlow_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlow)
  set(CPACK_GENERATOR DEB)
  # The build keeps its debug information; the package does not. (The Windows
  # programs are linked stripped already.)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # And the one they load when they first send to aria2, which dpkg-shlibdeps
  # cannot see (the version that names allowed protocols by string).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
  # Qt reads its own texts in the user's language from here; the hand-over
  # window starts an aria2 of its own where the user runs none, saving into
  # the folder xdg-user-dir names.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, aria2, xdg-user-dirs")
  # Lines under 80 columns, as Debian's tools show them.
  string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Quenlow turns a Flashget link (Flashget:// followed by Base64) into the"
    "address it carries. Its window shows the address, copies it to the"
    "clipboard and hands web and download addresses to the desktop to open;"
    "it is the handler of flashget:// links clicked in a browser."
    "."
    "quenlow-cli converts Flashget, Thunder and QQDL links, unwraps links"
    "inside links, finds every whole link in a saved page or a chat log for a"
    "downloader, and writes links from addresses.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
