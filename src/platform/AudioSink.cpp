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
    sink_ = std::make_unique<QAudioSink>(device, format);
    // Pushed as the device has room, so that more can follow while it plays
    // and only what is still to come is kept.
    push_ = sink_->start();
    if (!push_ || sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState)
        return false;
    Feed();
    durationUs_ = static_cast<qint64>(clip.DurationUs());
    playing_ = true;
    started_.start();
    watch_.start();
    return true;
}

bool TQtAudioOutput::Append(const TPcmClip& clip) {
    if (!playing_ || !sink_ || !push_) return false;
    data_.append(reinterpret_cast<const char*>(clip.Samples.data()),
                 static_cast<qsizetype>(clip.Samples.size() * sizeof(int16_t)));
    durationUs_ += static_cast<qint64>(clip.DurationUs());
    Feed();
    return true;
}

void TQtAudioOutput::Feed() {
    if (!sink_ || !push_) return;
    qsizetype at = 0;
    while (at < data_.size()) {
        const qsizetype room = std::min<qsizetype>(sink_->bytesFree(), data_.size() - at);
        if (room <= 0) break;
        const qint64 written = push_->write(data_.constData() + at, room);
        if (written <= 0) break;
        at += written;
    }
    data_.remove(0, at);
}

uint64_t TQtAudioOutput::PlayedUs() const {
    return sink_ && playing_ ? static_cast<uint64_t>(std::max<qint64>(sink_->processedUSecs(), 0))
                             : 0;
}

void TQtAudioOutput::Watch() {
    if (!playing_ || !sink_) return watch_.stop();
    Feed();
    // The end is when the played time has reached the clip's length and the
    // device has gone idle.
    // Pushed, it goes idle at the real end of what it was given.
    const bool playedOut =
        sink_->processedUSecs() >= durationUs_ && sink_->state() == QAudio::IdleState;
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
    push_ = nullptr;
    data_.clear();
}

} // namespace mivelo
