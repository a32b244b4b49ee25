# Copies the ONVIF WSDL and schema files into the build tree and points their absolute imports at
# the local copies, so wsdl2h never goes to the network. The originals stay untouched: their
# notices allow copying, not modification.
#
# cmake -DSOURCE=<wsdl folder> -DTARGET=<build folder> -P PrepareInputs.cmake

foreach(var SOURCE TARGET)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PrepareInputs.cmake needs -D${var}=...")
  endif()
endforeach()

# Absolute import location -> file under ext/.
set(_imports
  "http://docs.oasis-open.org/wsn/b-2.xsd|b-2.xsd"
  "http://docs.oasis-open.org/wsn/t-1.xsd|t-1.xsd"
  "http://docs.oasis-open.org/wsn/bw-2.wsdl|bw-2.wsdl"
  "http://docs.oasis-open.org/wsrf/rw-2.wsdl|rw-2.wsdl"
  "http://www.w3.org/2005/08/addressing/ws-addr.xsd|ws-addr.xsd"
  "http://www.w3.org/2001/xml.xsd|xml.xsd"
  "http://www.w3.org/2009/01/xml.xsd|xml.xsd"
)

file(REMOVE_RECURSE "${TARGET}")
file(GLOB_RECURSE _files RELATIVE "${SOURCE}" "${SOURCE}/*.wsdl" "${SOURCE}/*.xsd")
foreach(rel IN LISTS _files)
  file(READ "${SOURCE}/${rel}" text)
  get_filename_component(dir "${TARGET}/${rel}" DIRECTORY)
  file(RELATIVE_PATH to_ext "${dir}" "${TARGET}/ext")
  foreach(entry IN LISTS _imports)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 url)
    list(GET pair 1 local)
    string(REPLACE "\"${url}\"" "\"${to_ext}/${local}\"" text "${text}")
  endforeach()
  file(WRITE "${TARGET}/${rel}" "${text}")
endforeach()
