#pragma once

class KQAppSetting;

namespace kq_test {

// Loads the program's settings (KQAppSetting::Instance) for one OEM edition from a config.xml
// written into one folder set kept for the whole test program (the settings object outlives
// every test), with the per-user config removed first. Returns the settings.
KQAppSetting* LoadEditionSettings(int edition);

}  // namespace kq_test
