# Test programs.

# orx_compile_as_test_code(<target>...): code that only the tests run (test programs, test doubles,
# GoogleTest) is compiled without optimisation, which halves its compile time; the code under test
# keeps the build type's optimisation. In the sanitizer build the test code keeps AddressSanitizer
# but not the undefined-behaviour checks, which cost more than a third of its compile time; the
# code under test keeps both.
function(orx_compile_as_test_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0> -Winvalid-pch)
    if(ORX_SANITIZE)
      target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    endif()
  endforeach()
endfunction()

# orx_add_tests(<target> <dir> [LIBS ...] [LABELS ...]): one GoogleTest program from every
# *_test.cpp in <dir>, run by CTest as one test named <target> (the program's own output names
# each failing case); the labels let a configuration run a subset (ctest -L), and every program
# labelled "threads" is built by the target threads_tests, which the ThreadSanitizer configuration
# builds.
#
# A test program is compiled as test code (orx_compile_as_test_code), its sources in batches of
# ORX_TEST_BATCH_SIZE, each batch one translation unit that includes them, so that the GoogleTest
# headers are parsed and their templates compiled once per batch, not once per file. Names at
# namespace scope, anonymous namespaces included, must therefore differ between the test files
# of one folder. Sources with compile definitions, options or include directories of their own
# (source file properties set after orx_add_tests) are batched apart, with those settings; a
# source with the property SKIP_UNITY_BUILD_INCLUSION is compiled alone. Paths of the build tree
# that tests open go through orx_test_paths, so that the batches are the same in every checkout
# and a compiler cache shares them.
set(ORX_TEST_BATCH_SIZE 8 CACHE STRING "Test sources compiled together as one translation unit (1: each alone)")

add_custom_target(threads_tests)

function(orx_add_tests target dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} orx_test_support GTest::gmock_main)
  orx_compile_as_test_code(${target})
  target_precompile_headers(${target} REUSE_FROM orx_test_headers)
  # The batches include their sources by paths relative to the batch folder.
  set_property(TARGET ${target} PROPERTY ORX_TEST_SOURCES ${sources})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _orx_batch_test_sources [[${target}]])")

  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
  if(ARG_LABELS)
    set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(threads_tests ${target})
  endif()
endfunction()

# orx_label_threads(<test> [<program>]): a test of the calling folder whose program runs threads
# of the product, without being a concurrency test of its own, carries the label "threads" too:
# the target threads_tests builds its program (the target named like the test unless named) and
# the ThreadSanitizer configuration runs it. A test that does not exist is left alone.
function(orx_label_threads test)
  if(NOT TEST ${test})
    return()
  endif()
  set(program ${test})
  if(ARGC GREATER 1)
    set(program ${ARGV1})
  endif()
  get_test_property(${test} LABELS labels)
  if(NOT labels)
    set(labels "")
  endif()
  list(APPEND labels threads)
  set_tests_properties(${test} PROPERTIES LABELS "${labels}")
  add_dependencies(threads_tests ${program})
endfunction()

# orx_test_paths(<target> <name> <path> [<name> <path>...]): files of the build tree that a test
# program opens (generator expressions allowed), as the constants `test_paths::<name>` declared
# in "test_paths.h". They are defined in a generated source of their own: an absolute path
# compiled into a test source would differ between checkouts and keep a compiler cache from
# sharing the source's batch.
function(orx_test_paths target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  set(declarations "")
  set(definitions "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    string(APPEND declarations "extern const char* const ${name};\n")
    string(APPEND definitions "const char* const ${name} = \"${path}\";\n")
  endwhile()
  file(CONFIGURE OUTPUT ${dir}/test_paths.h CONTENT
    "// Files of the build tree that ${target} opens (orx_test_paths).\n#pragma once\n\nnamespace test_paths {\n${declarations}}\n")
  file(GENERATE OUTPUT ${dir}/test_paths.cpp CONTENT
    "#include \"test_paths.h\"\n\nnamespace test_paths {\n${definitions}}\n")
  # Marked by hand: a file(GENERATE) with a generator expression in its output path, made earlier
  # in the folder, keeps this one from being marked, and a fresh configure then misses it.
  set_source_files_properties(${dir}/test_paths.cpp PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${dir}/test_paths.cpp)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# Runs at the end of the folder that called orx_add_tests, after its source file properties.
function(_orx_batch_test_sources target)
  get_target_property(sources ${target} ORX_TEST_SOURCES)
  _orx_batch_sources(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${ORX_TEST_BATCH_SIZE} ${sources})
endfunction()

# _orx_batch_sources(<target> <directory> <batch size> <sources...>): adds the sources to the
# target as batches of at most <batch size>, each batch one generated translation unit that
# includes its sources by paths relative to the batch folder (the same in every checkout, so that
# a compiler cache shares them). <directory> is the folder whose source file properties apply.
# Sources with the same settings of their own are batched together, with those settings; a
# source with SKIP_UNITY_BUILD_INCLUSION is compiled alone.
function(_orx_batch_sources target directory batch_size)
  set(sources ${ARGN})
  set(settings COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
  set(groups)
  foreach(source ${sources})
    get_source_file_property(alone ${source} DIRECTORY ${directory} SKIP_UNITY_BUILD_INCLUSION)
    if(alone OR batch_size LESS_EQUAL 1)
      target_sources(${target} PRIVATE ${source})
      continue()
    endif()
    set(key "")
    foreach(setting ${settings})
      get_source_file_property(value ${source} DIRECTORY ${directory} ${setting})
      if(value)
        string(APPEND key "${setting}=${value}|")
      endif()
    endforeach()
    string(MD5 group "${key}")
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(members_${group})
      set(first_of_${group} ${source})
    endif()
    list(APPEND members_${group} ${source})
  endforeach()

  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch_dir ${binary_dir}/${target}_batches)
  set(batch 0)
  foreach(group ${groups})
    set(group_sources ${members_${group}})
    list(LENGTH group_sources count)
    # Batches of even size, the sources in their folder's order.
    math(EXPR batch_count "(${count} + ${batch_size} - 1) / ${batch_size}")
    math(EXPR last "${batch_count} - 1")
    foreach(index RANGE ${last})
      math(EXPR first "${index} * ${count} / ${batch_count}")
      math(EXPR end "(${index} + 1) * ${count} / ${batch_count}")
      math(EXPR length "${end} - ${first}")
      list(SUBLIST group_sources ${first} ${length} members)
      set(content "")
      foreach(source ${members})
        file(RELATIVE_PATH include_path ${batch_dir} ${source})
        string(APPEND content "#include \"${include_path}\"\n")
      endforeach()
      set(batch_file ${batch_dir}/batch_${batch}.cpp)
      # Written only when it changes, so that a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}")
      target_sources(${target} PRIVATE ${batch_file})
      foreach(setting ${settings})
        get_source_file_property(value ${first_of_${group}} DIRECTORY ${directory} ${setting})
        if(value)
          set_property(SOURCE ${batch_file} DIRECTORY ${directory} PROPERTY ${setting} "${value}")
        endif()
      endforeach()
      math(EXPR batch "${batch} + 1")
    endforeach()
  endforeach()
endfunction()

# orx_batch_library_sources(<folder>): every library of the project defined in <folder> or below
# is compiled in batches of ORX_LIBRARY_BATCH_SIZE sources (as the test programs are): most of a
# source's compile time is the headers it includes, which a batch parses once. Names at namespace
# scope, anonymous namespaces included, must therefore differ between the sources of one library.
# Called once, at the end of the top folder, after every folder has defined its targets and
# source file properties; generated sources and sources outside the project are compiled alone.
set(ORX_LIBRARY_BATCH_SIZE 8 CACHE STRING "Library sources compiled together as one translation unit (1: each alone)")

function(orx_batch_library_sources folder)
  get_directory_property(subfolders DIRECTORY ${folder} SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    string(FIND "${subfolder}/" "${PROJECT_SOURCE_DIR}/" at)
    if(at EQUAL 0)
      orx_batch_library_sources(${subfolder})
    endif()
  endforeach()
  get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(kept)
    set(batched)
    foreach(source ${sources})
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.cpp$")
        list(APPEND kept ${source})
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${folder}/${source})
      endif()
      get_source_file_property(generated ${source} DIRECTORY ${folder} GENERATED)
      if(generated)
        list(APPEND kept ${source})
      else()
        list(APPEND batched ${source})
      endif()
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
    _orx_batch_sources(${target} ${folder} ${ORX_LIBRARY_BATCH_SIZE} ${batched})
  endforeach()
endfunction()

# orx_add_benchmark(<target> <sources...> LIBS ...): a Google Benchmark program, built with
# ORX_BENCHMARKS by the target benchmarks into <build>/bench/ (tools/bench runs them in Release).
# Its main ends the run with the machine's load over it (orx/test_support/bench).
add_custom_target(benchmarks)
function(orx_add_benchmark target)
  if(NOT ORX_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} orx_benchmark_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${target})
endfunction()


# orx_module_exports(<target>): a run-time module exports only the two object-model entry points.
function(orx_module_exports target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib")
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module_exports.map ${ORX_NO_UNDEFINED})
endfunction()

# orx_add_module(<target> <sources...> LIBS ...): a run-time module (MODULE library, linked
# privately with LIBS, exporting through orx_module_exports) and the test <target>_exports that
# it exports exactly the two entry points and nothing else.
function(orx_add_module target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  orx_module_exports(${target})
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${target}>
                   -P ${PROJECT_SOURCE_DIR}/orx/test_support/test_module/check_module_exports.cmake)
endfunction()

# orx_inject_pthread_failures(<target>): the test program's calls of the pthread functions named
# in orx_test/pthread_failures.h go through that file, which can make them fail.
function(orx_inject_pthread_failures target)
  set(wrapped
    pthread_key_create pthread_key_delete
    pthread_rwlock_init pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_rwlock_unlock
    pthread_rwlock_destroy pthread_rwlockattr_setkind_np
    pthread_cond_init pthread_cond_broadcast pthread_cond_wait
    pthread_create pthread_join pthread_detach)
  # With 64-bit times on the 32-bit target the timed wait's symbol has a name of its own.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND wrapped __pthread_cond_timedwait64)
  else()
    list(APPEND wrapped pthread_cond_timedwait)
  endif()
  list(TRANSFORM wrapped PREPEND "-Wl,--wrap=")
  target_link_options(${target} PRIVATE ${wrapped})
endfunction()

# orx_inject_socket_calls(<target>): the test program's poll and send calls go through
# orx_test/socket_calls.h, which logs them and can make a poll fail.
function(orx_inject_socket_calls target)
  # The wrappers are pulled from the archive even when only the libraries call poll and send.
  target_link_options(${target} PRIVATE -Wl,--wrap=poll -Wl,--wrap=send -Wl,--undefined=__wrap_poll)
endfunction()

# orx_inject_heap_failures(<target>): the test program's malloc calls go through
# orx_test/heap_failures.h, which can make one fail.
function(orx_inject_heap_failures target)
  # The wrapper is pulled from the archive even when only the libraries call malloc.
  target_link_options(${target} PRIVATE -Wl,--wrap=malloc -Wl,--undefined=__wrap_malloc)
endfunction()
