# Packages (CPack): a .deb on Linux, a .zip for each Windows build. Names and
# versions come from the project() call.
set(CPACK_PACKAGE_NAME quenlow)
set(CPACK_PACKAGE_VENDOR "Quenlow")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flashget link converter")
set(CPACK_PACKAGE_CONTACT "Quenlow developers <quenlow@localhost>")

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
  install(FILES ${PROJECT_SOURCE_DIR}/app/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlow)
  set(CPACK_GENERATOR DEB)
  # The build keeps its debug information; the package does not. (The Windows
  # programs are linked stripped already.)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt reads its own texts in the user's language from here.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
  set(CPACK_PACKAGE_DESCRIPTION "Quenlow turns a Flashget link (Flashget:// followed by Base64) \
into the address it carries. Its window shows the address, copies it to the clipboard and hands \
web and download addresses to the desktop to open; it handles flashget:// links clicked in a \
browser. quenlow-cli converts links in scripts and batches.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
