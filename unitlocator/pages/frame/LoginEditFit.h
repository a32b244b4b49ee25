#pragma once

// Every password the program sets must be one the user can type into the login edits again:
// they hold kLoginEditLimit characters, and a longer password would be cut there without a word
// and its logins refused. A longer new password is refused before anything is sent. An empty
// new password is refused too: it would leave the device with no password, and every login
// edit refuses to log in with one.

#include <QString>

namespace pagetexts {

// "The new password is longer than 16 characters. Nothing was sent; ..."
constexpr int kLongerThanLoginEditsText = 270;
// "The password is too short.", what the devices that check their own rules answer for it.
constexpr int kEmptyNewPasswordText = 251;

// Whether `password` fits the login edits, counted as they count what is typed.
bool FitsLoginEdits(const QString& password);

}  // namespace pagetexts
