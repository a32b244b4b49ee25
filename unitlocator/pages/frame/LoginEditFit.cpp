#include "pages/frame/LoginEditFit.h"

#include "pages/frame/PageTexts.h"
#include "ui/LineEdit.h"

#include <algorithm>

namespace pagetexts {

bool FitsLoginEdits(const QString& password)
{
    return LineEdit::TextLength(password) <= kLoginEditLimit;
}

bool HoldsControlCharacter(const QString& password)
{
    // Every Cc character lies in the Basic Multilingual Plane: no surrogate pair needs joining.
    return std::any_of(password.begin(), password.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace pagetexts
