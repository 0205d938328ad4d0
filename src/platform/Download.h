// Fetching a small file over HTTP(S), behind an interface so that tests and
// machines without network can put a fake in its place.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace mivelo {

class TDownloader {
public:
    virtual ~TDownloader() = default;
    // The body of a successful response, at most maxBytes long; false with
    // the reason in error otherwise (no answer in time, refused, not found,
    // too long).
    virtual bool Download(const QString& url, qint64 maxBytes, QByteArray& body,
                          QString& error) = 0;
};

// Qt Network, for http and https addresses only. Runs a local event loop while the request is under
// way, so the window keeps painting. The timeout counts from the last data received.
class TQtDownloader : public TDownloader {
public:
    static constexpr int DefaultTimeoutMs = 20000;
    explicit TQtDownloader(int timeoutMs = DefaultTimeoutMs) : timeoutMs_(timeoutMs) {}
    bool Download(const QString& url, qint64 maxBytes, QByteArray& body, QString& error) override;

private:
    int timeoutMs_;
};

// Serves the files it was given and records every request.
class TFakeDownloader : public TDownloader {
public:
    bool Download(const QString& url, qint64 maxBytes, QByteArray& body, QString& error) override {
        Requested << url;
        const auto found = Files.constFind(url);
        if (found == Files.constEnd() || found->size() > maxBytes) {
            error = QStringLiteral("not found");
            return false;
        }
        body = *found;
        return true;
    }
    QMap<QString, QByteArray> Files;
    QStringList Requested;
};

} // namespace mivelo
