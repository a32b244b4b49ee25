# Test helpers. Every test carries one or more area labels so `ctest -L <area>` runs it alone.
find_package(GTest REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
include(GoogleTest)

set(KQ_TEST_BIN_DIR ${PROJECT_BINARY_DIR}/tests-bin)

# The test programs' own code (everything under tests/, which adds these options) is built for a
# short build rather than for speed: light optimisation and line tables only (enough for stack
# traces and sanitizer reports). The code under test keeps the tree's flags.
set(KQ_TEST_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og> $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)

# Sanitizer labels: a test meant to run under AddressSanitizer carries the label `asan`, one
# meant for ThreadSanitizer `tsan` (beside its area labels). The sanitizer scripts
# (scripts/test-asan.sh, scripts/test-tsan.sh) build the target kq_tests_<label> in their tree,
# which depends on exactly the programs those tests run, and run `ctest -L <label>`.
set(KQ_SANITIZER_LABELS asan tsan)
foreach(_label ${KQ_SANITIZER_LABELS})
  add_custom_target(kq_tests_${_label})
endforeach()

# scripts/test.sh runs each test once: a test with a sanitizer label in that sanitizer's tree
# (which checks more), every other test here. With this option on, the programs only such tests
# run are left out of this tree's default build (kq_tests_<label> still builds them); programs
# whose output a scan reads (KEEP_OUTPUT) stay in, since ctest runs them before the scan.
option(KQ_SANITIZED_TESTS_ELSEWHERE
       "Leave the programs of sanitizer-labelled tests out of the default build" OFF)
set(KQ_NETNS_WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/in-netns.sh)
set(KQ_KEEP_OUTPUT_WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/keep-output.sh)
set(KQ_TEST_OUTPUT_DIR ${PROJECT_BINARY_DIR}/test-output)

# kq_add_gtest(<name> LABELS <area>... SOURCES <file>... [LIBS <target>...] [NETNS] [SERIAL]
#              [KEEP_OUTPUT] [TIMEOUT <s>] [ENV <VAR=value>...])
# NETNS: the whole test executable runs inside a network namespace of its own (loopback only),
# for tests that start the program or a search.
# KEEP_OUTPUT: what the test prints is also kept for a test that scans it (SCANS, below).
function(kq_add_gtest name)
  cmake_parse_arguments(T "NETNS;SERIAL;KEEP_OUTPUT" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KQ_TEST_BIN_DIR})
  _kq_register_test(${name} $<TARGET_FILE:${name}>)
endfunction()

# kq_add_qtest(<name> ...): a Qt Test executable (same options as kq_add_gtest).
function(kq_add_qtest name)
  cmake_parse_arguments(T "NETNS;SERIAL;KEEP_OUTPUT" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON
                        RUNTIME_OUTPUT_DIRECTORY ${KQ_TEST_BIN_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt5::Test)
  _kq_register_test(${name} $<TARGET_FILE:${name}>)
endfunction()

# kq_add_script_test(<name> COMMAND <cmd>... LABELS ... [NETNS] [SERIAL] [KEEP_OUTPUT]
#                    [TIMEOUT s] [ENV ...] [DEPENDS <target>...] [SCANS <test>...])
# The programs named by $<TARGET_FILE:...> in COMMAND and ENV are what the test runs; DEPENDS
# names further targets it needs built (for a sanitizer label).
# SCANS: the test reads what the given KEEP_OUTPUT tests printed in their own run instead of
# running their programs again; the files are appended to COMMAND, and ctest runs those tests
# first (also when this test is picked alone) and this one only when they all passed.
function(kq_add_script_test name)
  cmake_parse_arguments(T "NETNS;SERIAL;KEEP_OUTPUT" "TIMEOUT" "LABELS;COMMAND;ENV;DEPENDS;SCANS"
                        ${ARGN})
  foreach(_scanned ${T_SCANS})
    list(APPEND T_COMMAND ${KQ_TEST_OUTPUT_DIR}/${_scanned}.log)
  endforeach()
  _kq_register_test(${name} ${T_COMMAND})
endfunction()

macro(_kq_register_test name)
  set(_cmd ${ARGN})
  if(T_NETNS)
    set(_cmd ${KQ_NETNS_WRAPPER} ${_cmd})
  endif()
  if(T_KEEP_OUTPUT)
    set(_cmd ${KQ_KEEP_OUTPUT_WRAPPER} ${KQ_TEST_OUTPUT_DIR}/${name}.log ${_cmd})
  endif()
  add_test(NAME ${name} COMMAND ${_cmd} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # No test draws with OpenGL: without this, Qt's xcb GLX integration loads the machine's Mesa
  # driver under Xvfb, whose own allocations LeakSanitizer reports once it is unloaded at exit.
  # Qt draws Chinese text in the fallback font fontconfig sorts first for the default language;
  # with Chinese as that language it is the font `fc-match "sans-serif:lang=zh-cn"` gives, as on
  # a Chinese desktop, whichever other fonts the host has.
  set(_env QT_QPA_PLATFORM=offscreen
           QT_XCB_GL_INTEGRATION=none
           FC_LANG=zh-cn
           KQ_PROGRAM_DIR=${KQ_PROGRAM_DIR}
           KQ_SOURCE_DIR=${PROJECT_SOURCE_DIR}
           KQ_TEST_BIN_DIR=${KQ_TEST_BIN_DIR}
           ${T_ENV})
  if(KQ_SANITIZE STREQUAL "thread")
    list(APPEND _env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan-qt.supp")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "${_env}")
  # The targets a sanitizer tree builds for this test: the programs it runs.
  string(REGEX MATCHALL "\\$<TARGET_FILE:[A-Za-z0-9_.+-]+>" _programs "${_cmd};${T_ENV}")
  string(REGEX REPLACE "\\$<TARGET_FILE:([A-Za-z0-9_.+-]+)>" "\\1" _programs "${_programs}")
  set(_needs ${_programs} ${T_DEPENDS})
  set(_sanitized FALSE)
  foreach(_label ${KQ_SANITIZER_LABELS})
    if(_label IN_LIST T_LABELS)
      if(NOT _needs)
        message(FATAL_ERROR "${name}: label ${_label} but no program to build (DEPENDS)")
      endif()
      add_dependencies(kq_tests_${_label} ${_needs})
      set(_sanitized TRUE)
    endif()
  endforeach()
  if(_sanitized AND NOT T_KEEP_OUTPUT)
    set_property(GLOBAL APPEND PROPERTY KQ_SANITIZED_TEST_PROGRAMS ${_needs})
  else()
    set_property(GLOBAL APPEND PROPERTY KQ_PLAIN_TEST_PROGRAMS ${_needs})
  endif()
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
  if(T_KEEP_OUTPUT)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP kq_output_of_${name})
  endif()
  if(T_SCANS)
    list(TRANSFORM T_SCANS PREPEND kq_output_of_ OUTPUT_VARIABLE _fixtures)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${_fixtures}")
  endif()
endmacro()

# Called once every test is declared: with KQ_SANITIZED_TESTS_ELSEWHERE, leaves the test
# programs that only sanitizer-labelled tests run out of the default build.
function(kq_finish_tests)
  if(NOT KQ_SANITIZED_TESTS_ELSEWHERE)
    return()
  endif()
  get_property(_sanitized GLOBAL PROPERTY KQ_SANITIZED_TEST_PROGRAMS)
  get_property(_plain GLOBAL PROPERTY KQ_PLAIN_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES _sanitized)
  foreach(_program ${_sanitized})
    if(_program IN_LIST _plain OR NOT TARGET ${_program})
      continue()
    endif()
    get_target_property(_dir ${_program} RUNTIME_OUTPUT_DIRECTORY)
    if(_dir STREQUAL KQ_TEST_BIN_DIR)
      set_target_properties(${_program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()
