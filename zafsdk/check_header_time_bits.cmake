# The public header on a 32-bit target (cmake -P, from zafsdk/CMakeLists.txt): a host program in
# C or C++ compiles with the definitions that pkg-config and the CMake package give it, and fails
# without them with the error that names them. HEADER_DIR holds zafsdk/zafsdk.h, C_COMPILER and
# CXX_COMPILER compile, WORK_DIR takes the sources. Prints "skipped" when the C compiler cannot
# compile for 32-bit x86 at all.
cmake_minimum_required(VERSION 3.25)

set(width -m32)
set(definitions -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
set(expected "compile with -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(source_dir ${WORK_DIR})
file(MAKE_DIRECTORY ${source_dir})
file(WRITE ${source_dir}/time_only.c "#include <time.h>\ntime_t t;\n")
file(WRITE ${source_dir}/host.c "#include <zafsdk/zafsdk.h>\nint main(void) { return 0; }\n")

# compile(<language> <source> <options...>): the result and the compiler's output.
function(compile language source)
  if(language STREQUAL "c")
    set(command ${C_COMPILER} -x c -std=c99 -pedantic)
  else()
    set(command ${CXX_COMPILER} -x c++)
  endif()
  execute_process(COMMAND ${command} -Wall -Wextra -Werror -fsyntax-only -I${HEADER_DIR} ${ARGN} ${source}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(compile_result ${result} PARENT_SCOPE)
  set(compile_output "${output}" PARENT_SCOPE)
endfunction()

compile(c ${source_dir}/time_only.c ${width})
if(NOT compile_result EQUAL 0)
  message("skipped: ${C_COMPILER} ${width} finds no 32-bit C library\n${compile_output}")
  return()
endif()

foreach(language c c++)
  compile(${language} ${source_dir}/host.c ${width} ${definitions})
  if(NOT compile_result EQUAL 0)
    message(FATAL_ERROR "${language}, ${width} ${definitions}: the header does not compile\n${compile_output}")
  endif()
  compile(${language} ${source_dir}/host.c ${width})
  if(compile_result EQUAL 0)
    message(FATAL_ERROR "${language}, ${width} without ${definitions}: the header compiles with a 32-bit time_t")
  endif()
  string(FIND "${compile_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${language}, ${width}: the error does not say \"${expected}\"\n${compile_output}")
  endif()
  # A 64-bit host needs neither definition.
  compile(${language} ${source_dir}/host.c -m64)
  if(NOT compile_result EQUAL 0)
    message(FATAL_ERROR "${language}, -m64: the header does not compile\n${compile_output}")
  endif()
endforeach()
