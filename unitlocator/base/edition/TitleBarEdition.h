#pragma once

#include <QString>

// What an OEM edition shows in the title bar of the main window, how the window starts and how
// its About text is built.
struct TitleBarEdition
{
    enum AboutLayout {
        AboutVersionOnly,          // text 3 and the version
        AboutNameAndVersion,       // text 0, blank line, text 3 and the version
        AboutGreetingNameVersion,  // text 2, text 0, blank line, text 3 and the version
    };

    bool showLogo = true;      // the logo at the left
    bool topLogo = false;      // a logo in a row of its own above the buttons (tall bar)
    bool secondLogo = false;   // a second logo between the logo and the buttons
    bool textButtons = false;  // "aboutbtn" opens the About box, "languagebutton" the languages
    bool sizeButtons = false;  // restore and maximise buttons; a double click on the bar
                               // toggles the same way
    bool restoreShownAtStart = false;
    bool startsRestored = false;       // the window toggles once before its first show
    bool protocolEntry = true;         // the information menu offers the device protocol
    bool thirdLanguageMeiryo = false;  // the third language needs the "Meiryo" font
    int leadingStretch = 1;            // stretch after the logo (0: none)
    bool secondLogoGap = false;        // a gap of 100 after the second logo, row spacing 20
    bool trailingStretch = true;       // stretch before the buttons
    int dialogTitleMinWidth = 0;       // minimum width of a dialog title (0: the bar's own)
    int aboutTitleText = 7;
    AboutLayout aboutLayout = AboutGreetingNameVersion;
    QString fixedVersion;  // replaces the settings' version text in the About box
};

TitleBarEdition TitleBarEditionFor(int edition);
