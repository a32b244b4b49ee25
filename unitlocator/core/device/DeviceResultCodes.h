#pragma once

// How the codes that reach a device turn into its status: login and connection codes
// (QConnectEvent), upgrade codes (QUpgradeEvent).

// Login or connection code 101: logged in, the operation's step runs.
constexpr int kLoginSucceededCode = 101;

// The status for a login or connection code other than 101.
int ConnectCodeStatus(int code);

struct UpgradeCodeResult
{
    int status;
    bool final;  // the upgrade has ended
};

// The status for an upgrade code, and whether the code ends the upgrade.
UpgradeCodeResult UpgradeCodeStatus(int code);

// Upgrade codes the program itself posts.
constexpr int kUpgradeFailedCode = 390;
constexpr int kUpgradeAcceptedCode = 391;
constexpr int kUpgradeProgressCode = 394;
constexpr int kUpgradePreparingCode = 764;
