/*
 * Registers ResultType with Qt's meta-type system so doneRequest can carry it through queued
 * connections.
 */
#include "ui/BaseDialogFrame.h"

BaseDialogFrame::BaseDialogFrame(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<ResultType>("ResultType");
}

BaseDialogFrame::~BaseDialogFrame() = default;
