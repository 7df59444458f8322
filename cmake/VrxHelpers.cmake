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
  if(VRX_TSAN)
    # The ThreadSanitizer build runs only the tests below VRX_TSAN_TESTS.
    vrx_tsan_selected(_vrx_selected)
    if(NOT _vrx_selected)
      set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    set_property(GLOBAL APPEND PROPERTY VRX_TSAN_TEST_TARGETS ${T_NAME})
    # Exported, so that libraries the test loads meet them too.
    target_link_libraries(${T_NAME} PRIVATE vrx_tsan_qt_locks)
    set_target_properties(${T_NAME} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=${VRX_ASAN_OPTIONS};LSAN_OPTIONS=${VRX_LSAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=${VRX_TSAN_OPTIONS}")
endfunction()

# Whether the calling tests/ folder is one that the ThreadSanitizer build runs.
function(vrx_tsan_selected out)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  set(_hit OFF)
  foreach(_dir IN LISTS VRX_TSAN_TESTS)
    if(_rel STREQUAL _dir OR _rel MATCHES "^${_dir}/")
      set(_hit ON)
    endif()
  endforeach()
  set(${out} ${_hit} PARENT_SCOPE)
endfunction()

# After every folder is added: one target that builds every test of the
# ThreadSanitizer build (the tsan build preset builds just that).
function(vrx_add_tsan_target)
  if(NOT VRX_TSAN)
    return()
  endif()
  get_property(_targets GLOBAL PROPERTY VRX_TSAN_TEST_TARGETS)
  add_custom_target(vrx_tsan_tests)
  if(_targets)
    add_dependencies(vrx_tsan_tests ${_targets})
  endif()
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
