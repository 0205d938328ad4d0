#include "platform/AudioSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>

namespace mivelo {

TQtAudioOutput::TQtAudioOutput(QObject* parent) : QObject(parent) {
    watch_.setInterval(WatchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, [this] { Watch(); });
}

TQtAudioOutput::~TQtAudioOutput() {
    // Quietly: nobody is left to hear of it.
    playing_ = false;
    Stop();
}

bool TQtAudioOutput::Start(const TPcmClip& clip) {
    Stop();
    if (clip.Samples.empty()) return false;
    // With no sound server there is no default device: the "cannot play" path.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(clip.Format.SampleRate));
    format.setChannelCount(static_cast<int>(clip.Format.Channels));
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return false;

    data_ = QByteArray(reinterpret_cast<const char*>(clip.Samples.data()),
                       static_cast<qsizetype>(clip.Samples.size() * sizeof(int16_t)));
    buffer_ = std::make_unique<QBuffer>(&data_);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    // The whole clip is one buffer; the device reads it as it plays.
    sink_->start(buffer_.get());
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) return false;
    durationUs_ = static_cast<qint64>(clip.DurationUs());
    playing_ = true;
    started_.start();
    watch_.start();
    return true;
}

void TQtAudioOutput::Watch() {
    if (!playing_ || !sink_) return watch_.stop();
    // The device reports idle once it has read the data, before it is heard;
    // the end is when the played time has reached the clip's length.
    const bool playedOut = sink_->processedUSecs() >= durationUs_;
    const bool failed = sink_->state() == QAudio::StoppedState;
    const bool overdue = started_.elapsed() > durationUs_ / 1000 + EndAllowanceMs;
    if (playedOut || failed || overdue) Finish();
}

void TQtAudioOutput::Finish() {
    watch_.stop();
    if (!playing_) return;
    playing_ = false;
    PostDone();
}

void TQtAudioOutput::PostDone() {
    // As the device's own notice would: from the event loop, never from
    // inside the call that ended the clip.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Done) Done();
        },
        Qt::QueuedConnection);
}

void TQtAudioOutput::Stop() {
    watch_.stop();
    if (playing_) {
        playing_ = false;
        PostDone();
    }
    if (sink_) sink_->stop();
    sink_.reset();
    buffer_.reset();
    data_.clear();
}

} // namespace mivelo
