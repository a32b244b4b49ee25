#include "platform/KqPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace kq_platform {

QString PerUserFolder()
{
    const QByteArray appData = qgetenv("APPDATA");
    if (!appData.isEmpty()) {
        return QDir::cleanPath(QString::fromLocal8Bit(appData));
    }
    // XDG_CONFIG_HOME, else $HOME/.config. QStandardPaths returns an empty text when HOME is
    // unknown; a relative answer would mean the current directory, which we never use.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty() || QDir::isRelativePath(config)) {
        return QString();
    }
    return QDir::cleanPath(config);
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

}  // namespace kq_platform
