# qv_library(NAME area LINKS ...): the static library qv_<area> from every .cpp below src/lib/<area>.
# Sources are globbed so that adding a file needs no edit here.
function(qv_library)
  cmake_parse_arguments(A "" "NAME" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qv_${A_NAME} STATIC ${srcs})
  target_include_directories(qv_${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src/lib ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(qv_${A_NAME} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
endfunction()

# qv_test_suite(NAME name LINKS ...): one GoogleTest executable from every .cpp in this folder
# (and below), discovered by ctest. One executable per library keeps link time down.
function(qv_test_suite)
  cmake_parse_arguments(A "" "NAME" "LINKS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${A_NAME} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Suites named ...Child run only inside the child process their parent test starts (a private
  # namespace, an environment of its own): ctest runs the parent, never the child directly.
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Child.*" PROPERTIES TIMEOUT 300)
endfunction()

# qv_bench(NAME name LINKS ... [SOURCES ...]): one Google Benchmark executable from the .cpp files of
# this folder, or from the SOURCES named when a folder holds several.
function(qv_bench)
  cmake_parse_arguments(A "" "NAME" "LINKS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${A_NAME} PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The helpers the benchmarks share, under bench/lib.
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()
