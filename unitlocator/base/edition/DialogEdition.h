#pragma once

#include <QString>

// What an OEM edition changes in the look of dialogs and message boxes.
struct DialogEdition
{
    QString titleStyle = QStringLiteral("color:white;");  // text colour of the dialog title bar
    bool messageTextLeft = false;  // message text aligned left instead of centred
    int messageIconSpacing = 0;    // room between the icon and the message text
    QString messageButtonName;     // object name of the message buttons (style sheet)
    QString messageButtonStyle;    // own style sheet of the message buttons
};

DialogEdition DialogEditionFor(int edition);
