# Fuzz targets: sources that define LLVMFuzzerTestOneInput.
#
# orx_add_fuzzer(<name> <source> [LIBS <libraries>...] [CORPUS <folder>] [OPTIONS <flags>...])
#   With ORX_FUZZ (a clang configuration, see tools/fuzz) <name> is a libFuzzer program, and the
#   whole tree is built with coverage for it. In every other build it is linked with the replay
#   driver, and the test <name>_corpus feeds it each file of its seed corpus, so the sanitizer
#   and 32-bit builds check every seed and every input once found to break it. The corpus is
#   corpus/<name> beside the source unless CORPUS names another folder. OPTIONS are libFuzzer
#   flags of the target's own (a tighter -timeout, a -max_len) that tools/fuzz passes after its
#   defaults. The program lands in <build>/fuzz/.
function(orx_add_fuzzer name source)
  cmake_parse_arguments(ARG "" "CORPUS" "LIBS;OPTIONS" ${ARGN})
  get_filename_component(source_path ${source} ABSOLUTE)
  if(ARG_CORPUS)
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
  else()
    get_filename_component(source_dir ${source_path} DIRECTORY)
    set(corpus ${source_dir}/corpus/${name})
  endif()
  add_executable(${name} ${source_path})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(ORX_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # tools/fuzz reads where the seeds are, and the target's own flags.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${corpus}")
    list(JOIN ARG_OPTIONS " " options)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.options "${options}")
  else()
    target_link_libraries(${name} PRIVATE orx_fuzz_replay)
    add_test(NAME ${name}_corpus COMMAND ${name} ${corpus})
    set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
