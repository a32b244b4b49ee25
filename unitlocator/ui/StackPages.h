#pragma once

// The pages of the main window's stack besides the LAN search page: the batch pages built on the
// frame, and the stand-ins of the pages that are not built (see "What it does not do" in
// README.md).
#include "pages/osd/OSDConfig.h"
#include "pages/password/ChangePassword.h"
#include "pages/placeholder/PlaceholderPages.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/upgrade/UpgradeFrame.h"
