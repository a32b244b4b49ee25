#pragma once

#include <QWidget>

// The program's main window. For now it is an empty top-level window of the main window's
// minimum size; its title bar, tool bar and pages are added here as they land.
class MainFrame : public QWidget
{
    Q_OBJECT
public:
    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;
};
