# Compiler settings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# The scripts CI runs configure their trees with CMAKE_COMPILE_WARNING_AS_ERROR. Whether GCC finds
# a value that may be used uninitialised depends on its optimiser (level, inlining, version), so
# that one warning stays a warning even then.
if(CMAKE_COMPILE_WARNING_AS_ERROR)
  add_compile_options($<$<COMPILE_LANG_AND_ID:C,GNU>:-Wno-error=maybe-uninitialized>
                      $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-error=maybe-uninitialized>)
endif()

# Most of a file's compile time is spent reading the same Qt, Boost, GoogleTest and gSOAP
# headers; compiling each target's files in batches reads them once a batch, which roughly
# halves the build on a two-core machine. Every file still compiles alone with it off.
option(KQ_UNITY_BUILD "Compile each target's sources in batches" ON)
if(KQ_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# GNU ld spends seconds on each test program's debug information; lld links the same objects
# several times faster, which matters on a two-core machine with a hundred programs to link.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KQ_HAVE_LLD)
if(KQ_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(KQ_SANITIZE AND KQ_BUILD_FUZZ)
  message(FATAL_ERROR "A fuzz tree has its own sanitizers: configure it without KQ_SANITIZE")
endif()
if(KQ_SANITIZE)
  add_compile_options(-fsanitize=${KQ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KQ_SANITIZE})
endif()

# A tree that only runs tests (scripts/test.sh and the sanitizer and fuzz scripts say so) needs
# file and line in its reports and stack traces, which line tables give, not the full debug
# information that makes up most of the objects and their compile time. scripts/run.sh asks for
# the full information.
set(KQ_DEBUG_INFO full CACHE STRING "Debug information of the optimised builds: full or lines")
set_property(CACHE KQ_DEBUG_INFO PROPERTY STRINGS full lines)
if(KQ_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(NOT KQ_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "KQ_DEBUG_INFO is full or lines, not ${KQ_DEBUG_INFO}")
endif()
# ThreadSanitizer's own advice is -O1 or -O2; -O1 compiles faster and checks the same.
# Boost.Asio orders a handler's memory with standalone fences, which the detector does not model
# (GCC warns at each one): without them it may report a race they would have prevented, but
# misses none because of them, so the tree leaves them out.
if(KQ_SANITIZE STREQUAL "thread")
  add_compile_options(-O1)
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
endif()

# A fuzz tree: every target carries the fuzzer's coverage instrumentation and the sanitizers
# (an undefined-behaviour report ends the run like a crash), so fuzz targets link the component
# libraries as they are; kq_add_fuzzer (KqFuzzing) adds libFuzzer's own main to the targets.
if(KQ_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KQ_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Generated code (protobuf, gSOAP) is large and needs no speed: build it at -O1 without
# warnings to keep the build short on small machines.
function(kq_mark_generated)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-O1;-w;-g0"
                              SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The generated ONVIF serializers' header (soapH.h) is most of the compile time of every file
# that includes it. kq_precompile_soap_header(<target>) compiles it once for the target and
# gives it to those of the target's sources that include it; the others compile as they are.
# Call it in the folder that declares the target. Only with clang (the fuzz tree), which reads
# what a file uses from its precompiled header: GCC loads the whole of it (some 360 MB) into
# every file, which costs about as much as parsing the header saves.
function(kq_precompile_soap_header target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_precompile_headers(${target} PRIVATE [["soapH.h"]])
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "\\.(c|cc|cpp)$")
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${source} includes REGEX "^#include \"soapH\\.h\"")
      if(NOT includes)
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()
