/*
 * Passes addresses, files and folders to the desktop and decides which targets count as web or
 * mail addresses. OpenUrl does not make that test itself, so it is up to the caller.
 */
#include "platform/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace mivelo {

bool TQtDesktopServices::OpenUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::TolerantMode));
}

bool TQtDesktopServices::OpenFile(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TQtDesktopServices::OpenFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

TDesktopServices& DefaultDesktopServices() {
    static TQtDesktopServices services;
    return services;
}

bool IsWebAddress(const QString& target) {
    const QUrl url(target.trimmed(), QUrl::TolerantMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A mailto address has no host; its recipient is the path, so a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace mivelo
