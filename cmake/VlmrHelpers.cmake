# vlmr_area_library(<area> [DEPS ...] [WIN32_EXCLUDE file...]): one static library per src/<area>/
# from every .cpp in it. Files under a win32/ folder are the Windows platform's and are built only
# in the Windows tree, where the files named in WIN32_EXCLUDE (the Linux layers they replace) are not.
function(vlmr_area_library area)
  cmake_parse_arguments(A "" "" "DEPS;WIN32_EXCLUDE" ${ARGN})
  file(GLOB_RECURSE rel RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    foreach(f IN LISTS A_WIN32_EXCLUDE)
      list(REMOVE_ITEM rel ${f})
    endforeach()
  else()
    list(FILTER rel EXCLUDE REGEX "^(.*/)?win32/")
  endif()
  list(TRANSFORM rel PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  add_library(vlmr_${area} STATIC ${srcs})
  target_include_directories(vlmr_${area} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vlmr_${area} PUBLIC ${A_DEPS})
endfunction()

# vlmr_test_suite(<area> [LIBS ...]): one GoogleTest executable <area>_tests from tests/<area>/*.cpp.
# In the Windows tree each suite is one CTest test, run whole under the cross-compiling emulator
# (Wine): a Wine start per test case would cost more than the cases themselves.
function(vlmr_test_suite area)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${area}_tests ${srcs})
  target_link_libraries(${area}_tests PRIVATE ${A_LIBS} vlmr_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    add_test(NAME ${area}_tests COMMAND ${area}_tests --gtest_color=no)
  else()
    gtest_discover_tests(${area}_tests DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
