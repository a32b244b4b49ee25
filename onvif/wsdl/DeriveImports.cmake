# Derives two of gSOAP's import headers for this build, from the installed ones:
# - wsa5.h without its SOAP_ENV__Fault declaration: WS-Discovery 2005/04 brings in wsa.h, which
#   declares the same fault, and soapcpp2 refuses two declarations;
# - wsse.h without the SAML assertions, which the client never sends (much less generated code).
#
# cmake -DIMPORT_DIR=<gSOAP import folder> -DTARGET=<folder> -P DeriveImports.cmake

file(READ "${IMPORT_DIR}/wsa5.h" wsa5)
string(FIND "${wsa5}" "//gsoap SOAP_ENV service method-action: Fault" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${IMPORT_DIR}/wsa5.h: no SOAP_ENV__Fault declaration found")
endif()
string(SUBSTRING "${wsa5}" ${start} -1 tail)
string(FIND "${tail}" ");" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${IMPORT_DIR}/wsa5.h: SOAP_ENV__Fault declaration has no end")
endif()
string(SUBSTRING "${wsa5}" 0 ${start} head)
math(EXPR after "${end} + 2")
string(SUBSTRING "${tail}" ${after} -1 rest)
file(WRITE "${TARGET}/wsa5.h"
     "${head}// SOAP_ENV__Fault: declared once, by wsa.h (derived for this build)\n${rest}")

file(READ "${IMPORT_DIR}/wsse.h" wsse)
string(REGEX REPLACE "#import \"saml[12]\\.h\"[^\n]*\n" "" wsse "${wsse}")
file(WRITE "${TARGET}/wsse.h" "${wsse}")
