# orx_add_tests(<target> <dir> [LIBS ...] [LABELS ...]): one GoogleTest program from every
# *_test.cpp in <dir>; the labels let a configuration run a subset (ctest -L).
function(orx_add_tests target dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} orx_test_support GTest::gmock_main)
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# orx_add_benchmark(<target> <sources...> LIBS ...): a Google Benchmark program (native builds only).
function(orx_add_benchmark target)
  if(NOT ORX_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()

# orx_module_exports(<target>): a run-time module exports only the two object-model entry points.
function(orx_module_exports target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib")
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module_exports.map -Wl,--no-undefined)
endfunction()

# orx_inject_pthread_failures(<target>): the test program's calls of the pthread functions named
# in orx_test/pthread_failures.h go through that file, which can make them fail.
function(orx_inject_pthread_failures target)
  set(wrapped
    pthread_key_create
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

# orx_inject_heap_failures(<target>): the test program's malloc calls go through
# orx_test/heap_failures.h, which can make one fail.
function(orx_inject_heap_failures target)
  # The wrapper is pulled from the archive even when only the libraries call malloc.
  target_link_options(${target} PRIVATE -Wl,--wrap=malloc -Wl,--undefined=__wrap_malloc)
endfunction()
