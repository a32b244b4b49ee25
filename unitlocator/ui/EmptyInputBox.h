#pragma once

// The "Empty input" message box of the login bar's session: a modal warning with an OK button,
// titled with language text 110. The program installs it as the session's empty-input notice
// at start (SetEmptyInputNotice). GUI thread.
void ShowEmptyInputBox();
