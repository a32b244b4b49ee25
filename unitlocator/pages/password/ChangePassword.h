#pragma once

// The batch password page, page 7 of the main window: changes the password of the main account
// of every checked device. A new password goes out exactly as typed or not at all: the edits for
// it keep everything typed or pasted, and a password the device records cannot hold as typed
// (more than 16 characters, a character outside Latin-1) or that no login could use again (an
// empty one, one with a control character) is refused before anything is queued.

#include "pages/frame/BatchPage.h"

class Ui_ChangePassword;

class ChangePassword : public BatchPage
{
    Q_OBJECT

public:
    explicit ChangePassword(QWidget* parent);
    ~ChangePassword() override;

    Ui_ChangePassword* Form() const { return m_pUi; }

public slots:
    void OnClickModify();

protected:
    void ApplyTexts() override;

private:
    void InitPage();

    Ui_ChangePassword* m_pUi = nullptr;
};
