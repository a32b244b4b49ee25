#include "core/app/RunUnitLocator.h"

#include <QApplication>
#include <QWidget>

int RunUnitLocator(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName("MainFrame");
    window.setMinimumSize(1048, 636);
    window.setWindowTitle("UnitLocator");
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    return app.exec();
}
