# quillomet_add_test(NAME name SOURCES files... [QT]): a GoogleTest executable registered with CTest.
# Tests run from the project root, so ../shared/testdata is reachable as QUILLOMET_TESTDATA. A Qt
# test is left out of a build without the UI.
function(quillomet_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES" ${ARGN})
  if(T_QT AND NOT TARGET quillomet_qt)
    return()
  endif()
  if(T_QT)
    add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/Tests/QtTestMain.cpp)
  else()
    add_executable(${T_NAME} ${T_SOURCES})
  endif()
  target_compile_options(${T_NAME} PRIVATE ${QUILLOMET_WARNINGS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
  target_compile_definitions(${T_NAME} PRIVATE
    QUILLOMET_TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata"
    QUILLOMET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE quillomet_qt Qt6::Test GTest::gtest GTest::gmock)
    set(env "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${T_NAME} PRIVATE quillomet_core GTest::gtest_main GTest::gmock)
    set(env "")
  endif()
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                       PROPERTIES ENVIRONMENT "${env}" DISCOVERY_TIMEOUT 60)
endfunction()
