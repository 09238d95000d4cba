cmake_minimum_required(VERSION 3.25)
# cmake -DPAGE= -DSCRIPTS= -DWORKER= -DCORE= -DOUTPUT= -P assemble.cmake: the
# page with its scripts (SCRIPTS: files separated by commas, joined in that
# order), and the worker's script (the core's glue with the WebAssembly
# inside, then worker.js) as text the page starts the worker from.
file(READ ${PAGE} page)
string(REPLACE "," ";" scripts "${SCRIPTS}")
set(script "")
foreach(file IN LISTS scripts)
  file(READ ${file} part)
  string(APPEND script "${part}\n")
endforeach()
file(READ ${WORKER} worker)
file(READ ${CORE} core)
foreach(part script worker core)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script, which would end its element")
  endif()
endforeach()
# The glue would first try to fetch its own WebAssembly from a data: address,
# which the page's policy refuses (and says so): without fetch it takes the
# module it is given.
string(REPLACE "@WORKER@" "(function (fetch) {\n${core}\nself.QuenlowCore = QuenlowCore;\n})(undefined);\n${worker}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
