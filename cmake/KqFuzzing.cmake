# Fuzz targets. One declaration serves two trees:
# - a fuzz tree (clang, -DKQ_BUILD_FUZZ=ON): a libFuzzer program. KqCompiler builds every library
#   of that tree with the fuzzer's coverage instrumentation, AddressSanitizer and
#   UndefinedBehaviorSanitizer, so the target links the component libraries as they are;
# - a test tree (-DKQ_BUILD_TESTS=ON, any compiler): the same sources as a plain program with a
#   standalone main (fuzz/support/ReplayMain.cpp) and a ctest, labels `fuzz` and the area, that
#   runs every committed input of the target once. An input that once made the target fail is
#   committed to the corpus and stays a regression test.
#
# kq_add_fuzzer(<Name> SOURCES <file>... [LIBS <target>...])
# In fuzz/<area>/: the target is fuzz_<area>_<Name>, its inputs are fuzz/<area>/corpus/<Name>/
# (the only seeds it gets; the fuzz script adds what it finds in a scratch folder).
function(kq_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target fuzz_${area}_${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "${target}: no corpus folder ${corpus}")
  endif()
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz-bin)
  if(KQ_BUILD_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KQ_FUZZ_TARGETS "${target}=${corpus}")
  else()
    target_link_libraries(${target} PRIVATE kq_fuzz_replay_main)
    kq_add_script_test(${target} LABELS fuzz ${area}
      COMMAND $<TARGET_FILE:${target}> ${corpus})
  endif()
endfunction()

# Writes <build>/fuzz-targets.txt for scripts/test-fuzz.sh: one line per target, "<program><TAB><corpus
# folder>". Called once after every fuzz folder.
function(kq_write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY KQ_FUZZ_TARGETS)
  set(lines "")
  foreach(entry ${targets})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 target)
    list(GET pair 1 corpus)
    string(APPEND lines "$<TARGET_FILE:${target}>\t${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}")
endfunction()
