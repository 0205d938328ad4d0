// Playing the file in the window: Space plays from the play position and
// stops, the strip's position line moves and the view follows it, and two
// keys set the begin or the end trim point at the frame under the position
// (through the frame controls, so every rule of the trim range applies).
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "audio/PreviewPlayer.h"
#include "session/Playback.h"

class QKeyEvent;

namespace mivelo {

class TFormMain;
class TGuiCaller;

class TPlaybackCommands : public QObject {
    Q_OBJECT
public:
    // How often the position line is moved while playing.
    static constexpr int PositionIntervalMs = 30;

    // Playing starts only when the session says a preview may.
    TPlaybackCommands(TFormMain& form, TEditSession& session, TGuiCaller& caller);
    ~TPlaybackCommands() override;

    // The sound device; tests put a fake in its place. Until set, the
    // desktop's default output.
    void SetAudioOutput(std::unique_ptr<TAudioOutput> output, TDecoderFactory openDecoder = {});
    TPlayback& Playback() { return *playback_; }

    // Space: plays from the play position (the kept range's start when none
    // is set), or stops.
    void PlayKey();
    // Ctrl+B and Ctrl+E: the begin point at the frame under the position (it
    // becomes the first kept frame), the end point after it (the last one).
    void SetBeginAtPosition();
    void SetEndAtPosition();
    // The window's keys; true when the key is one of them.
    bool KeyPress(QKeyEvent* event);
    // A click on the strip: the new play position; while playing, playing
    // goes on from there.
    void PositionPicked(int32_t frame);
    void Stop();
    // Stops the other sounds of the window before playing.
    std::function<void()> StopOthers;
    void FileOpened();
    void FileClosed();

private:
    void ShowPosition();

    TFormMain& form_;
    TEditSession& session_;
    TGuiCaller& caller_;
    std::unique_ptr<TAudioOutput> output_;
    std::unique_ptr<TPlayback> playback_;
    QTimer timer_;
};

} // namespace mivelo
