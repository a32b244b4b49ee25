#include "core/app/RunUnitLocator.h"

#include "core/crash/MiniDumper.h"

#include <QApplication>
#include <QWidget>

int RunUnitLocator(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // First of all, so that a crash anywhere later leaves a dump; destroyed last.
    MiniDumper dumper(true);

    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName("MainFrame");
    window.setMinimumSize(1048, 636);
    window.setWindowTitle("UnitLocator");
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    return app.exec();
}
