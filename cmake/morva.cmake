# Helpers shared by every folder's CMakeLists.txt.

include(GoogleTest)

# morva_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable whose cases are registered with CTest one by one
# (listed when CTest runs, so building never runs a test), so that CTest
# spreads them over all cores. The working directory is the source folder so
# fixtures can be read by relative path. A ThreadSanitizer build keeps only
# the tests named in MORVA_THREAD_TESTS and collects them in the target
# `thread_tests`.
function(morva_test name)
  if(NOT MORVA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(MORVA_TSAN AND NOT name IN_LIST MORVA_THREAD_TESTS)
    # Defined so that folders may still set its properties, but neither built
    # nor registered.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The tests' own helpers (core/testing), kept out of every library's headers.
  target_link_libraries(${name} PRIVATE $<TARGET_NAME_IF_EXISTS:morva_testing>)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  if(MORVA_TSAN)
    if(NOT TARGET thread_tests)
      add_custom_target(thread_tests)
    endif()
    add_dependencies(thread_tests ${name})
  endif()
endfunction()

# morva_benchmark(<name> SOURCES <files...> LIBS <targets...>)
function(morva_benchmark name)
  if(NOT MORVA_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# morva_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS <dir>])
# A fuzz target defines LLVMFuzzerTestOneInput. Every build links it with a
# small replay driver and, when a corpus folder is given, registers a run over
# that corpus as a test (so g++ builds check it too). With clang and
# MORVA_FUZZ=ON a real libFuzzer binary <name>_fuzz is built as well.
function(morva_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(MORVA_TESTS AND NOT MORVA_TSAN)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/support/src/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    if(F_CORPUS)
      add_test(NAME ${name}_corpus COMMAND ${name}_replay ${F_CORPUS}
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
  endif()
  if(MORVA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_fuzz ${F_SOURCES})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
  endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in
# name order; the order does not matter because targets may be linked before
# they are defined.
macro(morva_add_areas)
  file(GLOB _morva_areas LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _morva_areas)
  foreach(_morva_area ${_morva_areas})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_morva_area}/CMakeLists.txt)
      add_subdirectory(${_morva_area})
    endif()
  endforeach()
endmacro()
