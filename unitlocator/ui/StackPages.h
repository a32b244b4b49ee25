#pragma once

// The pages of the main window's stack besides the LAN search page: the stand-ins of the pages that
// are not built (see "What it does not do" in README.md).
#include "pages/placeholder/PlaceholderPages.h"
#include "ui/ExtranetsearchFrame.h"
