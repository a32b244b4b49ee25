#pragma once

// What an OEM edition changes on the login page's one-device panel: the defaults page's group
// texts and boxes. (Which editions check a new password against the device's rules, and show
// the broken rule, is the road record's checksPasswordRules.)

struct PanelEdition
{
    enum class Analysis { FromDevice, Always, Never };

    bool groupTextsForJsonDevices = false;     // the group boxes read the HTTP JSON devices' texts
                                               // whatever the device protocol
    bool offersResetAll = false;               // the "all parameters" box is shown
    Analysis analysis = Analysis::FromDevice;  // whether the intelligent-analysis box is offered
    bool advancedAlwaysShown = false;          // the advanced box is shown whatever the reset kind
    bool advancedShownOnSplitReset = false;    // ... also on devices of reset kind 50
};

PanelEdition PanelEditionFor(int edition);
