# soapcpp2 -f writes the serializers into a number of files that depends on the schemas. This
# groups them into a fixed number of translation units of similar size, so the build knows its
# outputs in advance and the parts compile in parallel.
#
# cmake -DDIR=<generated folder> -DPARTS=<count> -P GroupParts.cmake

file(GLOB _files RELATIVE "${DIR}" "${DIR}/soapC_*.cpp")
list(SORT _files)
list(LENGTH _files count)
if(count EQUAL 0)
  message(FATAL_ERROR "soapcpp2 wrote no soapC_*.cpp files into ${DIR}")
endif()

set(total 0)
foreach(f IN LISTS _files)
  file(SIZE "${DIR}/${f}" size)
  math(EXPR total "${total} + ${size}")
endforeach()
math(EXPR share "(${total} + ${PARTS} - 1) / ${PARTS}")

set(part 1)
set(filled 0)
set(content_1 "")
foreach(f IN LISTS _files)
  file(SIZE "${DIR}/${f}" size)
  if(filled GREATER 0 AND part LESS PARTS)
    math(EXPR would "${filled} + ${size} / 2")
    if(would GREATER share)
      math(EXPR part "${part} + 1")
      set(filled 0)
      set(content_${part} "")
    endif()
  endif()
  string(APPEND content_${part} "#include \"${f}\"\n")
  math(EXPR filled "${filled} + ${size}")
endforeach()

foreach(i RANGE 1 ${PARTS})
  set(text "// Generated: part ${i} of the gSOAP serializers.\n${content_${i}}")
  set(out "${DIR}/onvif_soap_part${i}.cpp")
  # Rewrite only on change, so an unchanged part is not recompiled.
  if(EXISTS "${out}")
    file(READ "${out}" old)
    if(old STREQUAL text)
      continue()
    endif()
  endif()
  file(WRITE "${out}" "${text}")
endforeach()
