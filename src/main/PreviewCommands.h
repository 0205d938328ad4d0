// The window's preview buttons and keys, and the two "W" buttons that take
// trim points from a running media player: widget work over the session's
// preview and the player link.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "audio/PreviewPlayer.h"
#include "session/PreviewWriter.h"

class QToolButton;

namespace mivelo {

class TDesktopServices;
class TFormMain;
class TGuiCaller;
class TPlayerLink;

class TPreviewCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 500;

    // A preview starts only when the session says it may.
    TPreviewCommands(TFormMain& form, TEditSession& session, TGuiCaller& caller);
    ~TPreviewCommands() override;

    // The services behind the buttons; tests put fakes in their place. Until
    // set, the sound device, the session bus and the desktop's default player.
    void SetAudioOutput(std::unique_ptr<TAudioOutput> output);
    void SetPlayerLink(std::unique_ptr<TPlayerLink> link);
    void SetDesktopServices(TDesktopServices* services) { desktop_ = services; }

    void SetPreviewPath(const std::string& path);
    TPreview& Preview() { return *preview_; }
    TPlayerLink& PlayerLink();

    void BitBtnTestBeginClick();
    void BitBtnTestEndClick();
    // "[" and "]": as a click on an enabled button; true when it was one.
    bool PreviewKey(bool end);
    void StopPreview() { preview_->StopPreview(); }
    void DeletePreviewFiles() { preview_->DeletePreviewFiles(); }

    // The hints of the preview buttons follow the settings.
    void ApplyOptions();
    // The buttons' hints as they stand now become the ones shown (after a
    // language file has replaced them).
    void TakeHints();
    // The player poll runs exactly while a file is open.
    void FileOpened();
    void FileClosed();
    void TimerTimer();
    void BitBtnWinAmpGetTrimBeginClick();
    void BitBtnWinAmpGetTrimEndClick();
    bool WinampPlaying() const;

private:
    void TestClick(QToolButton* button, bool end);
    void ShowPlayerState();
    void SetTrimFromPlayer(bool end);
    void RaiseButtons();

    TFormMain& form_;
    TEditSession& session_;
    TGuiCaller& caller_;
    std::unique_ptr<TAudioOutput> output_;
    std::unique_ptr<TPreview> preview_;
    std::unique_ptr<TPlayerLink> link_;
    TDesktopServices* desktop_;
    QTimer timer_;
    QString winampHint_;
    QString testHints_[2];
};

} // namespace mivelo
