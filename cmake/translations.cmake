# quenlow-cli in Simplified Chinese: po/zh_CN.po compiled by msgfmt. On
# Linux the catalog is installed where gettext looks (share/locale) and put
# in the build tree's locale/ folder for the tests; on Windows it is compiled
# into the program, which is copied as one file.
find_program(QUENLOW_MSGFMT msgfmt REQUIRED)
set(QUENLOW_CATALOG_SOURCE ${PROJECT_SOURCE_DIR}/po/zh_CN.po)
set(QUENLOW_CATALOG ${CMAKE_BINARY_DIR}/locale/zh_CN/LC_MESSAGES/quenlow-cli.mo)
add_custom_command(OUTPUT ${QUENLOW_CATALOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/zh_CN/LC_MESSAGES
  COMMAND ${QUENLOW_MSGFMT} --check -o ${QUENLOW_CATALOG} ${QUENLOW_CATALOG_SOURCE}
  DEPENDS ${QUENLOW_CATALOG_SOURCE} VERBATIM)
if(WIN32)
  set(QUENLOW_CATALOG_CODE ${CMAKE_BINARY_DIR}/zh_CN_catalog.cpp)
  add_custom_command(OUTPUT ${QUENLOW_CATALOG_CODE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${QUENLOW_CATALOG} -DOUTPUT=${QUENLOW_CATALOG_CODE}
            -DNAME=quenlow_zh_CN_catalog -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${QUENLOW_CATALOG} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
  target_sources(quenlow_cli_lib PRIVATE ${QUENLOW_CATALOG_CODE})
else()
  add_custom_target(quenlow_catalog ALL DEPENDS ${QUENLOW_CATALOG})
  install(FILES ${QUENLOW_CATALOG} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/zh_CN/LC_MESSAGES)
  target_compile_definitions(quenlow_cli_lib PRIVATE QUENLOW_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")
endif()
