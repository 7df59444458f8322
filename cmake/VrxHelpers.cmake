# Adds each immediate subfolder of the current source folder that has a
# CMakeLists.txt, in name order.
macro(vrx_add_subdirs)
  file(GLOB _vrx_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vrx_children)
  foreach(_vrx_child IN LISTS _vrx_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vrx_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vrx_child}/CMakeLists.txt)
      add_subdirectory(${_vrx_child})
    endif()
  endforeach()
endmacro()

# vrx_add_test(NAME name SOURCES ... [LIBS ...] [QT])
# One GoogleTest binary, one ctest entry. With QT the binary gets a main that
# creates a QApplication on the offscreen platform; otherwise gtest_main.
function(vrx_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE vrx_test_qt_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock Threads::Threads ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# vrx_add_bench(NAME name SOURCES ... [LIBS ...])
function(vrx_add_bench)
  if(NOT VRX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark benchmark::benchmark_main Threads::Threads ${B_LIBS})
endfunction()
include(VrxEditorKit)
