#pragma once

// Every password the program sets must be one the user can type into the login edits again:
// they hold kLoginEditLimit characters, and a longer password would be cut there without a word
// and its logins refused. A longer new password is refused before anything is sent. So is one
// that holds a control character: a pasted line end or tab stays in the edit unseen, and no
// key types it into a login edit. An empty new password is refused too: it would leave the
// device with no password, and every login edit refuses to log in with one.

#include <QString>

namespace pagetexts {

// "The new password is longer than 16 characters. Nothing was sent; ..."
constexpr int kLongerThanLoginEditsText = 270;
// "The password is too short.", what the devices that check their own rules answer for it.
constexpr int kEmptyNewPasswordText = 251;
// "The password contains a character that is not allowed."
constexpr int kControlCharacterText = 257;

// Whether `password` fits the login edits, counted as they count what is typed.
bool FitsLoginEdits(const QString& password);

// Whether `password` holds a control character (Unicode category Cc: U+0000 to U+001F and
// U+007F to U+009F). Login passwords are not judged by it: a device already left with such a
// password can still be reached by pasting it.
bool HoldsControlCharacter(const QString& password);

}  // namespace pagetexts
