# Writes the extension's two unpacked builds and their packages from one
# source tree: SOURCE (this folder), CORE (the core's script, with its
# WebAssembly inside), ICONS (the program's icon folder), VERSION, OUTPUT (a
# folder): OUTPUT/chromium, OUTPUT/firefox, quenlow-chromium.zip and
# quenlow-firefox.xpi beside them.
cmake_minimum_required(VERSION 3.25)
set(files common.js background.js aria2.js downloads.js popup.html popup.js options.html options.js style.css)

file(READ ${SOURCE}/manifest.json manifest)
string(JSON manifest SET "${manifest}" version "\"${VERSION}\"")
# Firefox runs its background as an event page with scripts (no service
# worker), and wants an id of its own.
set(firefox "${manifest}")
string(JSON firefox SET "${firefox}" background "{\"scripts\": [\"common.js\", \"core.js\", \"aria2.js\", \"downloads.js\", \"background.js\"]}")
string(JSON firefox SET "${firefox}" browser_specific_settings
  "{\"gecko\": {\"id\": \"quenlow@quenlow.invalid\", \"strict_min_version\": \"142.0\", \"data_collection_permissions\": {\"required\": [\"none\"]}}}")

foreach(browser chromium firefox)
  set(dir ${OUTPUT}/${browser})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/icons)
  foreach(f IN LISTS files)
    file(COPY ${SOURCE}/${f} DESTINATION ${dir})
  endforeach()
  file(COPY ${SOURCE}/_locales ${SOURCE}/content DESTINATION ${dir})
  file(COPY_FILE ${CORE} ${dir}/core.js)
  foreach(size 16 32 48 128)
    file(COPY_FILE ${ICONS}/MAINICON-${size}.png ${dir}/icons/${size}.png)
  endforeach()
  if(browser STREQUAL "firefox")
    file(WRITE ${dir}/manifest.json "${firefox}\n")
    set(package ${OUTPUT}/quenlow-firefox.xpi)
  else()
    file(WRITE ${dir}/manifest.json "${manifest}")
    set(package ${OUTPUT}/quenlow-chromium.zip)
  endif()
  # The packages hold the files at their root, as the browsers take them.
  file(GLOB_RECURSE entries RELATIVE ${dir} ${dir}/*)
  list(SORT entries)
  file(REMOVE ${package})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${package} --format=zip -- ${entries}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write ${package}")
  endif()
endforeach()
