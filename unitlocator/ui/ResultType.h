#pragma once

#include <QMetaType>

// How the content of a BaseDialog ends it; BaseDialog::exec returns the value.
enum ResultType : int {
    ResultCancelled = -1,         // Cancel, the title bar's close button, Escape
    ResultAccepted = 0,           // OK
    ResultAcceptedWithObject = 1  // accepted, with a result object that the dialog keeps
};

Q_DECLARE_METATYPE(ResultType)
