# The installed tree of the install tests (cmake -P, from install/CMakeLists.txt), in TREE:
#   1. installs the build BUILD_DIR into TREE/staged, twice: the second installation must keep
#      the MDXZAF.cfg that the first one made and that was edited in between;
#   2. moves the tree to TREE/prefix, so that nothing can work through the path it was installed
#      under;
#   3. checks that every installed program and library names only folders relative to itself
#      ($ORIGIN) as its run path;
#   4. configures and builds the host programs of HOST_SOURCE in TREE/host against the moved
#      tree alone: the CMake package and a pkg-config that searches nowhere else. Their run path
#      names the tree's lib/ relative to themselves, so that the tree and the programs can move
#      together (the tests run them from a copy that the mail server's user can reach).
cmake_minimum_required(VERSION 3.25)

# Runs a command that must succeed; its output in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${result}\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${TREE})
set(staged ${TREE}/staged)
set(prefix ${TREE}/prefix)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
set(config ${staged}/${MDXZAF_DIR}/MDXZAF.cfg)
file(READ ${EXAMPLE_CONFIG} example)
file(READ ${config} installed)
if(NOT installed STREQUAL example)
  message(FATAL_ERROR "${config} is not the example configuration ${EXAMPLE_CONFIG}")
endif()
set(edit "# Edited after the installation.\n")
file(APPEND ${config} ${edit})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
file(READ ${config} reinstalled)
if(NOT reinstalled STREQUAL "${example}${edit}")
  message(FATAL_ERROR "installing again replaced the edited ${config}")
endif()

file(RENAME ${staged} ${prefix})

file(GLOB_RECURSE installed_files LIST_DIRECTORIES false ${prefix}/*)
set(elf_files 0)
foreach(file ${installed_files})
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  math(EXPR elf_files "${elf_files} + 1")
  run(${READELF} -d ${file})
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^[]*\\[[^]]*\\]" run_paths "${run_output}")
  foreach(entry ${run_paths})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" folders "${entry}")
    string(REPLACE ":" ";" folders "${folders}")
    foreach(folder ${folders})
      if(NOT folder MATCHES "^\\$ORIGIN(/|$)")
        message(FATAL_ERROR "${file} has the run path folder '${folder}'")
      endif()
    endforeach()
  endforeach()
endforeach()
# The SDK library, its six modules and MDXZAF at the least.
if(elf_files LESS 8)
  message(FATAL_ERROR "only ${elf_files} programs and libraries installed in ${prefix}")
endif()

# Lists for the host build's command line, their semicolons kept through run().
string(REPLACE "|" "\\;" compile_options "${COMPILE_OPTIONS}")
string(REPLACE "|" "\\;" link_options "${LINK_OPTIONS}")
set(toolchain)
if(TOOLCHAIN)
  set(toolchain --toolchain ${TOOLCHAIN})
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIB_DIR}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${TREE}/host -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} ${toolchain}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON "-DCMAKE_INSTALL_RPATH=\$ORIGIN/../prefix/${LIB_DIR}"
    "-DZAF_BUILD_COMPILE_OPTIONS=${compile_options}" "-DZAF_BUILD_LINK_OPTIONS=${link_options}")
run(${CMAKE_COMMAND} --build ${TREE}/host)
