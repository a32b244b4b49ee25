#pragma once

// The pages of the main window's stack besides the LAN search page. Pages not built yet come
// from their stand-ins; a real page's header takes its stand-in's place here.
#include "pages/placeholder/PlaceholderPages.h"
