# quenlow-cli's Simplified Chinese: po/zh_CN.po compiled by msgfmt. On
# Linux the catalog is installed where gettext looks (share/locale) and put
# in the build tree's locale/ folder for the tests; on Windows and in the
# page it is compiled into the program, which is one file.
find_program(QUENLOW_MSGFMT msgfmt REQUIRED)
set(QUENLOW_CATALOG_SOURCE ${PROJECT_SOURCE_DIR}/po/zh_CN.po)

# The rule that compiles the catalog to CATALOG (in the directory that calls
# it, where its users are).
function(quenlow_compile_catalog catalog)
  get_filename_component(folder ${catalog} DIRECTORY)
  add_custom_command(OUTPUT ${catalog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${QUENLOW_MSGFMT} --check -o ${catalog} ${QUENLOW_CATALOG_SOURCE}
    DEPENDS ${QUENLOW_CATALOG_SOURCE} VERBATIM)
endfunction()

# quenlow_embed_catalog(TARGET [SOURCES...]): TARGET holds the catalog's
# bytes; with SOURCES, only the texts they mark (the page carries no text of
# the programs it is not: every byte of it is downloaded).
function(quenlow_embed_catalog target)
  set(catalog ${CMAKE_CURRENT_BINARY_DIR}/quenlow-cli.mo)
  set(code ${CMAKE_CURRENT_BINARY_DIR}/zh_CN_catalog.cpp)
  if(ARGN)
    find_program(QUENLOW_XGETTEXT xgettext REQUIRED)
    find_program(QUENLOW_MSGMERGE msgmerge REQUIRED)
    set(template ${CMAKE_CURRENT_BINARY_DIR}/used.pot)
    set(used ${CMAKE_CURRENT_BINARY_DIR}/used.po)
    add_custom_command(OUTPUT ${catalog}
      COMMAND ${QUENLOW_XGETTEXT} --language=C++ --keyword=N_ --from-code=UTF-8 --no-location
              -o ${template} ${ARGN}
      COMMAND ${QUENLOW_MSGMERGE} --quiet --no-fuzzy-matching -o ${used} ${QUENLOW_CATALOG_SOURCE} ${template}
      COMMAND ${QUENLOW_MSGFMT} --check -o ${catalog} ${used}
      DEPENDS ${QUENLOW_CATALOG_SOURCE} ${ARGN} VERBATIM)
  else()
    quenlow_compile_catalog(${catalog})
  endif()
  add_custom_command(OUTPUT ${code}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${catalog} -DOUTPUT=${code}
            -DNAME=quenlow_zh_CN_catalog -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${catalog} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
  target_sources(${target} PRIVATE ${code})
  target_compile_definitions(${target} PRIVATE QUENLOW_EMBEDDED_CATALOG)
endfunction()

# quenlow_install_catalog(TARGET): TARGET finds the catalog gettext reads.
function(quenlow_install_catalog target)
  set(catalog ${CMAKE_BINARY_DIR}/locale/zh_CN/LC_MESSAGES/quenlow-cli.mo)
  quenlow_compile_catalog(${catalog})
  add_custom_target(quenlow_catalog ALL DEPENDS ${catalog})
  install(FILES ${catalog} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/zh_CN/LC_MESSAGES)
  target_compile_definitions(${target} PRIVATE QUENLOW_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")
endfunction()
