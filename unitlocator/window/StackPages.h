#pragma once

// The pages of the main window's stack besides the LAN search page: the login page, the batch
// pages built on the frame, and the address-range search page. In the program only MainFrame's
// page registry names them; everything else reaches a page through DeviceListPage.
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/export/ExportExcel.h"
#include "pages/importexport/ImportExportFrame.h"
#include "pages/login/LoginFrame.h"
#include "pages/maintenance/MaintenancePages.h"
#include "pages/osd/OSDConfig.h"
#include "pages/password/ChangePassword.h"
#include "pages/recovery/RecoveryDevice.h"
#include "pages/stream/StreamConfigFrame.h"
#include "pages/upgrade/UpgradeFrame.h"
#include "window/ExtranetsearchFrame.h"
