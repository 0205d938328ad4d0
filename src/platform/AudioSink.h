// The internal player's sound device: the default output of the desktop's
// sound server through Qt Multimedia. Every wait on the device is bounded, so
// that a device that never starts or never finishes cannot hold the preview.
#pragma once

#include <QAudioSink>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "audio/PreviewPlayer.h"

namespace mivelo {

class TQtAudioOutput : public QObject, public TAudioOutput {
    Q_OBJECT
public:
    // How long past a clip's length the device may take to play it out.
    static constexpr int EndAllowanceMs = 2000;
    // How often the played time is looked at while a clip plays.
    static constexpr int WatchIntervalMs = 20;

    explicit TQtAudioOutput(QObject* parent = nullptr);
    ~TQtAudioOutput() override;

    bool Start(const TPcmClip& clip) override;
    void Stop() override;
    bool IsOpen() const override { return sink_ != nullptr; }
    bool Append(const TPcmClip& clip) override;
    uint64_t PlayedUs() const override;

private:
    void Watch();
    // Hands the device as much of the data as it has room for.
    void Feed();
    // The clip is over (played out, failed or overdue): its one done notice.
    void Finish();
    void PostDone();

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* push_ = nullptr; // the sink's, while it plays
    QByteArray data_;           // not yet taken by the device
    QTimer watch_;
    QElapsedTimer started_;
    qint64 durationUs_ = 0;
    bool playing_ = false;
};

} // namespace mivelo
