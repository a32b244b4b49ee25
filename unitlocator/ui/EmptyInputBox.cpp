/*
 * Shows a modal warning box wrapped in a parentless BaseDialog, waits for it to close, then
 * deletes both.
 */
#include "ui/EmptyInputBox.h"

#include "base/settings/KQAppSetting.h"
#include "ui/BaseDialog.h"
#include "ui/KQMessageBox.h"

namespace {

constexpr int kEmptyInputTitleText = 110;

}  // namespace

void ShowEmptyInputBox()
{
    auto* box = new KQMessageBox(QStringLiteral("Empty input"), nullptr, KQMessageBox::OkButton,
                                 KQMessageBox::WarningIcon);
    auto* dialog = new BaseDialog(box, KQAppSetting::GetText(kEmptyInputTitleText), nullptr);
    // exec blocks until the box's own button or the title bar ends the dialog.
    dialog->exec();
    delete box;
    delete dialog;
}
