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

# orx_inject_pthread_failures(<target>): the test program's pthread_key_create,
# pthread_rwlock_init, pthread_rwlock_unlock and pthread_create calls go through
# orx_test/pthread_failures.h, which can make one fail.
function(orx_inject_pthread_failures target)
  target_link_options(${target} PRIVATE
    -Wl,--wrap=pthread_key_create -Wl,--wrap=pthread_rwlock_init
    -Wl,--wrap=pthread_rwlock_unlock -Wl,--wrap=pthread_create)
endfunction()
