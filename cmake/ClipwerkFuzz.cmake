# clipwerk_add_fuzz_target(NAME SOURCE file.cpp LIBS libs... CORPUS dir)
#
# The source defines LLVMFuzzerTestOneInput. In a fuzz build (CLIPWERK_FUZZ, clang) it
# becomes a libFuzzer program NAME. In every build it also becomes NAME_corpus, which
# feeds each file of the committed corpus through the same entry point, as a test.
function(clipwerk_add_fuzz_target name)
  cmake_parse_arguments(FZ "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(CLIPWERK_FUZZ)
    add_executable(${name} ${FZ_SOURCE})
    target_link_libraries(${name} PRIVATE ${FZ_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  endif()
  if(CLIPWERK_TESTS)
    add_executable(${name}_corpus ${FZ_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/FuzzCorpusMain.cpp)
    target_link_libraries(${name}_corpus PRIVATE ${FZ_LIBS})
    target_include_directories(${name}_corpus PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${FZ_CORPUS})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()
