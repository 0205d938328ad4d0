/*
 * Ties the sound player to the level strip and the trim controls. While playing, a timer pumps the
 * player and copies its position to the strip; the keys and clicks then read the position back
 * from the strip, so it also serves when nothing plays. Playing, timer and the strip's follow mode
 * are switched together, whether playing ends by itself or is stopped.
 */
#include "main/PlaybackCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSpinBox>

#include "controls/LevelStrip.h"
#include "main/FormMain.h"
#include "main/GuiCaller.h"
#include "platform/AudioSink.h"

namespace mivelo {

TPlaybackCommands::TPlaybackCommands(TFormMain& form, TEditSession& session, TGuiCaller& caller)
    : QObject(&form), form_(form), session_(session), caller_(caller) {
    SetAudioOutput(std::make_unique<TQtAudioOutput>());
    timer_.setInterval(PositionIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        playback_->Pump();
        ShowPosition();
    });
}

TPlaybackCommands::~TPlaybackCommands() {
    // The player lets go of the device before the device goes.
    playback_.reset();
}

void TPlaybackCommands::SetAudioOutput(std::unique_ptr<TAudioOutput> output,
                                       TDecoderFactory openDecoder) {
    if (playback_) playback_->Stop();
    // The player holds a reference to the device, so it must go before output_ is replaced.
    playback_.reset();
    output_ = std::move(output);
    playback_ = std::make_unique<TPlayback>(session_, caller_, *output_, std::move(openDecoder));
    playback_->Ended = [this] {
        timer_.stop();
        ShowPosition();
        form_.LevelStrip->SetFollowPosition(false);
    };
}

void TPlaybackCommands::ShowPosition() {
    const int32_t frame = playback_->PositionFrame();
    // A negative frame means no position to show; the line then stays where it was.
    if (frame >= 0) form_.LevelStrip->SetPlayPosition(frame);
}

void TPlaybackCommands::PlayKey() {
    if (playback_->Playing()) return Stop();
    if (!session_.CanPreview()) return QApplication::beep();
    if (StopOthers) StopOthers();
    TLevelStrip& strip = *form_.LevelStrip;
    // With no play position (negative) the start is the begin trim, raised to 0 if negative: a
    // trim of -3 plays from frame 0.
    const int32_t from =
        strip.PlayPosition() >= 0 ? strip.PlayPosition() : std::max(session_.BeginTrim(), 0);
    if (!playback_->Start(from)) return QApplication::beep();
    strip.SetFollowPosition(true);
    strip.SetPlayPosition(from);
    timer_.start();
}

void TPlaybackCommands::Stop() {
    if (!playback_->Playing()) return;
    playback_->Stop();
    timer_.stop();
    ShowPosition();
    form_.LevelStrip->SetFollowPosition(false);
}

void TPlaybackCommands::SetBeginAtPosition() {
    const int32_t at = form_.LevelStrip->PlayPosition();
    if (!session_.CanEdit() || at < 0) return QApplication::beep();
    session_.SealStep();
    form_.SpinEditBeginF->setValue(at);
    session_.SealStep();
}

void TPlaybackCommands::SetEndAtPosition() {
    const int32_t at = form_.LevelStrip->PlayPosition();
    if (!session_.CanEdit() || at < 0) return QApplication::beep();
    session_.SealStep();
    // The control counts frames cut from the end: with 1000 frames and the position at 899, it
    // gets 100, and frame 899 is the last kept.
    form_.SpinEditEndF->setValue(session_.Model().FrameCount - (at + 1));
    session_.SealStep();
}

bool TPlaybackCommands::KeyPress(QKeyEvent* event) {
    // The keypad flag is dropped so that it can't spoil the exact comparisons below; Ctrl+Shift+B
    // still doesn't match.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Without a file Space stays the focused button's.
    if (event->key() == Qt::Key_Space && mods == Qt::NoModifier && session_.FileIsOpen())
        return PlayKey(), true;
    if (mods != Qt::ControlModifier) return false;
    if (event->key() == Qt::Key_B) return SetBeginAtPosition(), true;
    if (event->key() == Qt::Key_E) return SetEndAtPosition(), true;
    return false;
}

void TPlaybackCommands::PositionPicked(int32_t frame) {
    TLevelStrip& strip = *form_.LevelStrip;
    if (!playback_->Playing()) return strip.SetPlayPosition(frame);
    playback_->Stop();
    // The timer still runs from the earlier start, so only a failed restart has to touch it.
    if (!playback_->Start(frame)) {
        timer_.stop();
        strip.SetFollowPosition(false);
    }
    strip.SetPlayPosition(frame);
}

void TPlaybackCommands::FileOpened() {
    Stop();
}

void TPlaybackCommands::FileClosed() {
    Stop();
}

} // namespace mivelo
