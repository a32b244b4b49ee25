#pragma once

// Every password the program sets must be one the user can type into the login edits again:
// they hold kLoginEditLimit characters, and a longer password would be cut there without a word
// and its logins refused. A longer new password is refused before anything is sent.

#include <QString>

namespace pagetexts {

// "The new password is longer than 16 characters. Nothing was sent; ..."
constexpr int kLongerThanLoginEditsText = 270;

// Whether `password` fits the login edits, counted as they count what is typed.
bool FitsLoginEdits(const QString& password);

}  // namespace pagetexts
