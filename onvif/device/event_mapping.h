#pragma once

// The mapping of one ONVIF event (its topic and its message element) to the library's event code
// and record. The texts are read by their lengths, never past them; no I/O.

#include "onvif/KQOnvifs.h"

#include <cstddef>

namespace kq_onvifs {

// 0 when the topic is not one the library reports; else its event code.
int event_code_of_topic(const char* topic, size_t length);

// False, and `out` untouched, when either text is empty, the topic is unknown or the message has
// no readable UTC time; else the code and a filled record (zero where nothing was read).
bool map_event(const char* topic, size_t topic_length, const char* message, size_t message_length,
               int* code, alarm_info* out);

}  // namespace kq_onvifs
