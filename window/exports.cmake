# Writes the program's list of exported symbols: every symbol the window module leaves undefined.
# The program exports those of them it defines (the core and the C++ library it carries) and
# nothing else, so the dynamic loader maps and searches a small symbol table at every start.
# Usage: cmake -DNM=nm -DMODULE=skyward-window.so -DOUT=window-exports.list -P exports.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE}
                OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot list the undefined symbols of ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
set(list "{\n")
foreach(line IN LISTS lines)
  # "                 U name@VERSION": the name alone, as the program defines it.
  string(REGEX REPLACE "^ *U +" "" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(name)
    string(APPEND list "  \"${name}\";\n")
  endif()
endforeach()
string(APPEND list "};\n")
# Written only when it changes, so that the program is linked again only then.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL list)
  file(WRITE ${OUT} "${list}")
endif()
