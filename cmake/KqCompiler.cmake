# Compiler settings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KQ_SANITIZE)
  add_compile_options(-fsanitize=${KQ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KQ_SANITIZE})
endif()

# Generated code (protobuf, gSOAP) is large and needs no speed: build it at -O1 without
# warnings to keep the build short on small machines.
function(kq_mark_generated)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-O1;-w;-g0")
endfunction()
