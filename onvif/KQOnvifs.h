#pragma once

// The flat exported interface of the ONVIF client library.

#include "platform/KqCall.h"

#if defined(KQONVIFS_BUILDING)
#define KQONVIFS_API extern "C" KQ_EXPORT
#else
#define KQONVIFS_API extern "C" KQ_IMPORT
#endif
