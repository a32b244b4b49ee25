#pragma once

// The program's own texts and look for a widget test that checks where a text is shown.

namespace kq_test {

class EditionSettings;

// Loads the edition of `settings` again with the program's shipped language files (English and
// Chinese), `language` chosen (0 English, 1 Chinese), and puts the program's style sheet on the
// application. False when a file is missing. The caller clears the style sheet when it is done.
bool UseShippedTexts(EditionSettings& settings, int language);

}  // namespace kq_test
