# Fails unless the defined dynamic symbols of MODULE are exactly the two module entry points,
# both in the text section.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    message(FATAL_ERROR "unexpected nm line: ${line}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL "T")
    message(FATAL_ERROR "exported symbol outside the text section: ${line}")
  endif()
  list(APPEND names ${CMAKE_MATCH_2})
endforeach()
list(SORT names)
if(NOT names STREQUAL "orxCanUnloadModule;orxGetObjectFactory")
  message(FATAL_ERROR "exports of ${MODULE} are '${names}', "
                      "expected orxCanUnloadModule and orxGetObjectFactory")
endif()
