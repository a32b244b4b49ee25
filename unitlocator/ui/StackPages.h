#pragma once

// The pages of the main window's stack besides the LAN search page: the pages built so far and the
// stand-ins of the others (see "What it does not do" in README.md).
#include "pages/export/ExportExcel.h"
#include "pages/placeholder/PlaceholderPages.h"
