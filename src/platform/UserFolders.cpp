/*
 * Finds the folders for user data, the program's files and the preview, using Qt's standard
 * locations and native separators. UserDataFolder returns its path without a trailing separator
 * and ProgramFolder with one, so PreviewPath joins the file name differently on each platform.
 */
#include "platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "platform/QtText.h"

namespace mivelo {

namespace {

QString WritableFolder(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location);
}

std::string WithSeparator(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return ToUtf8(QDir::toNativeSeparators(folder));
}

} // namespace

std::string UserDataFolder() {
    for (auto location : {QStandardPaths::GenericDataLocation, QStandardPaths::DocumentsLocation,
                          QStandardPaths::HomeLocation}) {
        // The size test keeps a lone "/" from being chopped to nothing.
        QString folder = WritableFolder(location);
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
        if (!folder.isEmpty()) return ToUtf8(QDir::toNativeSeparators(folder));
    }
    // On Windows a root such as "C:\" is cut to "C:", without its separator.
    return ToUtf8(QDir::toNativeSeparators(QDir::rootPath())).substr(0, 2);
}

std::string ProgramFolder() {
#ifdef Q_OS_WIN
    return WithSeparator(QCoreApplication::applicationDirPath());
#else
    // Qt builds this path from the application's names, so they must be set before the first call.
    const QString folder = WritableFolder(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) return WithSeparator(QString::fromStdString(UserDataFolder()));
    QDir().mkpath(folder);
    return WithSeparator(folder);
#endif
}

std::string PreviewPath() {
#ifdef Q_OS_WIN
    return UserDataFolder() + "\\Mivelo.preview.mp3";
#else
    // Beside the settings file in the program's own folder rather than loose
    // in the shared data folder.
    return ProgramFolder() + "Mivelo.preview.mp3";
#endif
}

} // namespace mivelo
