#pragma once

// The language text that shows a device status in the tables.

// Number of the language text for a DeviceStatus value, or -1 when the status shows as an
// empty text (no status yet, or a value outside the known range). Status 12 (upgrade
// progress) is shown as this text followed by the progress value; status 62's text takes the
// width of the device's password field in its place.
int DeviceStatusTextNumber(int status);
