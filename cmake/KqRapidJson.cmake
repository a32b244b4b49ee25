# RapidJSON is header-only. One interface target, kq_rapidjson, for every user of it: the ONVIF
# library's frame buffer and the program's protocol routines. It is declared here so that neither
# links a part of the other.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(kq_rapidjson INTERFACE)
target_include_directories(kq_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIR})
