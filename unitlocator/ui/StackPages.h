#pragma once

// The pages of the main window's stack besides the LAN search page: the login page, the batch
// pages built on the frame, and the stand-ins of the pages that are not built (see "What it does
// not do" in README.md).
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/export/ExportExcel.h"
#include "pages/importexport/ImportExportFrame.h"
#include "pages/login/LoginFrame.h"
#include "pages/maintenance/MaintenancePages.h"
#include "pages/password/ChangePassword.h"
#include "pages/placeholder/PlaceholderPages.h"
#include "pages/recovery/RecoveryDevice.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "ui/ExtranetsearchFrame.h"
