# vlmr_area_library(<area> [DEPS ...]): one static library per src/<area>/ from every .cpp in it.
function(vlmr_area_library area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vlmr_${area} STATIC ${srcs})
  target_include_directories(vlmr_${area} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vlmr_${area} PUBLIC ${A_DEPS})
endfunction()

# vlmr_test_suite(<area> [LIBS ...]): one GoogleTest executable <area>_tests from tests/<area>/*.cpp.
function(vlmr_test_suite area)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${area}_tests ${srcs})
  target_link_libraries(${area}_tests PRIVATE ${A_LIBS} vlmr_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${area}_tests DISCOVERY_MODE PRE_TEST)
endfunction()
