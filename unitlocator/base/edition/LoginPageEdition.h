#pragma once

// What an OEM edition changes on the login page: how its form looks, when it asks a device
// whether it still waits for its first password, and when a Login click waits for that answer.

struct LoginPageEdition
{
    bool boldLabels = false;          // the labels and the Login button are bold
    bool userNameLabel = false;       // the user label reads "User Name" instead of its text
    bool hidesPort = false;           // the port label and field are hidden
    bool probesFirstLogin = false;    // the first-login probe runs whatever the device protocol
    bool loginWaitsForProbe = false;  // on the network SDK's road a Login click waits for the
                                      // probe to report a device that is set up
};

LoginPageEdition LoginPageEditionFor(int edition);
