# clipwerk_add_fuzz_target(NAME SOURCE file.cpp LIBS libs... CORPUS dir)
#
# The source defines LLVMFuzzerTestOneInput. In a fuzz build (CLIPWERK_FUZZ, clang) it
# becomes a libFuzzer program NAME, and the test NAME_replay (label fuzz-replay, run by
# `make fuzz-replay`) runs it once over every file of its corpus under ASan and UBSan, with
# no fuzzing time: any sanitizer report fails it. In every build with tests it also becomes
# NAME_corpus, which feeds each file of the committed corpus through the same entry point
# without the sanitizers, as an ordinary test.
if(CLIPWERK_FUZZ)
  enable_testing()
  # All libFuzzer programs, without the rest of the tree: what `make fuzz-replay` builds.
  add_custom_target(fuzz_targets)
endif()

function(clipwerk_add_fuzz_target name)
  cmake_parse_arguments(FZ "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(CLIPWERK_FUZZ)
    add_executable(${name} ${FZ_SOURCE})
    target_link_libraries(${name} PRIVATE ${FZ_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    # -runs=0: every corpus file is executed once while the corpus loads, then it stops.
    # UBSan would only print and go on without halt_on_error; leaks count as failures too.
    add_test(NAME ${name}_replay COMMAND ${name} -runs=0 -rss_limit_mb=4096 -timeout=120 ${FZ_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES LABELS fuzz-replay TIMEOUT 1200
      ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
  endif()
  if(CLIPWERK_TESTS)
    add_executable(${name}_corpus ${FZ_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/FuzzCorpusMain.cpp)
    target_link_libraries(${name}_corpus PRIVATE ${FZ_LIBS})
    target_include_directories(${name}_corpus PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${FZ_CORPUS})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()
