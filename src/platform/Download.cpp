/*
 * Fetches one address over HTTP or HTTPS and returns only when the request has ended. A local
 * event loop drives the transfer while the progress signal checks the size limit. On success only
 * body is set, on failure only error.
 */
#include "platform/Download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace mivelo {

bool TQtDownloader::Download(const QString& url, qint64 maxBytes, QByteArray& body,
                             QString& error) {
    const QUrl address(url);
    // The manager would also read file: and data: addresses.
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        error = QStringLiteral("not a web address: ") + url;
        return false;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request{address};
    request.setTransferTimeout(timeoutMs_);
    // Redirects may not leave HTTPS for plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The reply belongs to the local manager and goes with it on return, so the body has to be
    // read before that.
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    bool tooLong = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&](qint64 received, qint64 total) {
                         // An unknown total is reported as -1 and passes, so the bytes received
                         // are checked as well. The flag is set before abort, which ends the
                         // request with an error of its own.
                         if (received > maxBytes || total > maxBytes) {
                             tooLong = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop does not take user input meant for the dialog behind it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool ok = !tooLong && reply->error() == QNetworkReply::NoError;
    if (ok)
        body = reply->readAll();
    else
        error = tooLong ? QStringLiteral("the file is too long") : reply->errorString();
    return ok;
}

} // namespace mivelo
