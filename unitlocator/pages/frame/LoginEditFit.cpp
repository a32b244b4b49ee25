#include "pages/frame/LoginEditFit.h"

#include "pages/frame/PageTexts.h"
#include "ui/LineEdit.h"

namespace pagetexts {

bool FitsLoginEdits(const QString& password)
{
    return LineEdit::TextLength(password) <= kLoginEditLimit;
}

}  // namespace pagetexts
