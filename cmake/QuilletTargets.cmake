# One place for the flags every target of ours gets, and the one helper
# that declares a test executable.

add_library(quillet_warnings INTERFACE)
target_compile_options(quillet_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Clang reads `#pragma GCC diagnostic` too; the ones that silence GCC-only
  # warnings would otherwise stop it. GCC still checks every name.
  target_compile_options(quillet_warnings INTERFACE -Wno-unknown-warning-option)
endif()
if(QUILLET_WERROR)
  target_compile_options(quillet_warnings INTERFACE -Werror)
endif()

# Fuzzing instruments all our code for coverage and checks it with ASan and
# UBSan; only the fuzz targets themselves link libFuzzer's main.
if(QUILLET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLET_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QUILLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# quillet_library(NAME [SHARED|STATIC|OBJECT] SOURCES ... [LIBS ...])
function(quillet_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE quillet_warnings PUBLIC ${ARG_LIBS})
endfunction()

# quillet_add_test(NAME SOURCES ... [LIBS ...] [TIMEOUT seconds] [ENVIRONMENT ...])
# Every test gets a timeout, so a stray modal box fails instead of hanging.
function(quillet_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quillet_warnings GTest::gtest GTest::gmock
                        ${ARG_LIBS})
  if(NOT ARG_LIBS MATCHES "quillet_test_main")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(QUILLET_SANITIZE)
    # Leak checks stay exact; only LeakSanitizer's own crashes are retried.
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/leak_retry
                                  $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
endfunction()

# quillet_runs_sheet_batch(TARGET): the program runs quillet-sheet's batch
# mode with the add-in registered for it, so it is told where the three are
# and is built after them.
function(quillet_runs_sheet_batch target)
  target_compile_definitions(${target} PRIVATE
    QUILLET_SHEET_PATH="$<TARGET_FILE:quillet-sheet>"
    QUILLET_REGSVR_PATH="$<TARGET_FILE:quillet-regsvr>"
    QUILLET_MODULE_PATH="$<TARGET_FILE:quillet>")
  add_dependencies(${target} quillet-sheet quillet-regsvr quillet)
endfunction()
