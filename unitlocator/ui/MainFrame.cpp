#include "ui/MainFrame.h"

MainFrame::MainFrame(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("MainFrame");
    setMinimumSize(1048, 636);
}

MainFrame::~MainFrame() = default;
