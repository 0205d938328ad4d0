// The main window's commands and keyboard on top of the edit session: each
// handler passes what the user did to the session and shows what it gives
// back; the rules themselves live in the session.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/LevelScan.h"
#include "edit/OutputWriter.h"
#include "main/GuiCaller.h"
#include "session/EditSession.h"

class QKeyEvent;

namespace mivelo {

class TDesktopServices;
class TFormMain;
class TPlaybackCommands;
class TPreviewCommands;
class TFormOptions;
class TTimeSpin;
class TSettingsStore;

class TMainCommands : public QObject {
    Q_OBJECT
public:
    // registry: the store of the window's own values and the settings.
    TMainCommands(TFormMain& form, TSettingsStore& registry, const TSettings& settings);

    TEditSession& Session() { return session_; }
    TGuiCaller& Caller() { return caller_; }
    // Where Shift+F5 and Shift+F6 keep the settings file.
    void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
    // Where the preview files are put; the amplification warning spoils one.
    void SetPreviewPath(const std::string& path);
    // The preview buttons and the player link.
    TPreviewCommands& Preview() { return *preview_; }
    // Playing the file in the window (Space, Ctrl+B, Ctrl+E).
    TPlaybackCommands& Playback() { return *playback_; }
    // What opens the preview's player and the folder of the tracks a split wrote.
    void SetDesktopServices(TDesktopServices* services);
    // Before a write, a measurement, closing the file or the window.
    void StopPreview();
    // On closing the file or the window, and before the options dialog.
    void DeletePreviewFiles();

    // FormCreate (the stored position and page) and FormActivate.
    void FormCreate();
    void FormActivate();

    void OpenSelectedFile(const QString& path);
    void OpenDroppedFile(const QString& path);
    void MenuOpenClick();
    void MenuSaveClick();
    void MenuSaveAsClick();
    // What Save As does once its dialog has given the path and the type
    // (filterIndex as TEditSession::SaveAs takes it).
    void SaveAsTo(const QString& path, int filterIndex);
    void MenuCloseClick();
    void MenuExitClick();
    void ButtonTrimSilenceClick();
    void ButtonAutoVolumeClick();
    // The keyboard; true when the key is consumed.
    bool FormKeyPress(QKeyEvent* event);
    void FormKeyDown(QKeyEvent* event);
    // FormCloseQuery and FormDestroy's stored values.
    bool FormCloseQuery();
    void FormClose();
    // Ctrl+G, Ctrl+T, Ctrl+U.
    void WriteCueSheetKey();
    void ToggleTagsKey();
    void SplitByCueSheetKey();
    void ToggleLevelStrip();
    // Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y: the session's history, every
    // control then showing the edit it returned to.
    void UndoKey();
    void RedoKey();
    // The level strip's scan of the open file has ended.
    bool LevelScanDone() const { return levelScanDone_; }

    // The Options command (F10 too): the options dialog, then its settings
    // applied, the file analysed again when the silence-detection mode changed.
    void SetOptionsForm(TFormOptions* options) { options_ = options; }
    void MenuOptionsClick();
    // The settings the window shows in its own state.
    void ApplyOptions(const TSettings& settings);
    // A language file was applied to the forms: the texts taken from them
    // again, and the tag code page that follows the language.
    void LanguageApplied(const std::string& language);
    // Shift+F12 writes the English template; the preview files go before
    // the options dialog opens.
    std::function<void()> WriteEnglishTemplate;

    // The file dialogs' titles and filters, which language files replace;
    // filters as description|pattern pairs.
    QString OpenDialogTitle;
    QString OpenDialogFilter;
    QString SaveDialogTitle;
    QString SaveDialogFilter;

    // The save dialog's proposal, as Save As shows it.
    QString ProposedSaveAsName() const;

    // The controls of a closed file.
    void CloseFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Connect();
    void SetFileControlsState(bool open, bool layer3);
    void ShowOpenFile();
    // changed: the time control whose change this shows, left as it is.
    void ShowTrim(const TTimeSpin* changed = nullptr);
    void ShowGains();
    // The one-time warning about raising the volume, when it is due.
    void CheckAmplificationWarning();
    void ShowEstimate();
    void ShowEdit();
    void ShowProposal(const TVolumeProposal& proposal);
    // Runs a command, showing its error; the cursor and the busy state are
    // restored on every path.
    template <class F> void Run(F&& command);
    // Runs a write (write takes the hooks and returns what became of the
    // file, nullopt when nothing was written): MenuSave, MenuSaveAs and
    // MenuClose are off while its output goes out, and the controls show what
    // became of the file before an error is shown.
    template <class F> void RunWrite(F&& write);
    TWriteHooks WriteHooks();
    void SetSaveCommandsEnabled(bool enabled);
    void WriteEnded(std::optional<TAfterWrite> after);
    void Beep();
    void StartLevelScan();
    void ShowSaveProof();
    void ShowBorrowWarning();
    // The bottom line after Ctrl+G and Ctrl+U.
    void ShowCueSheetWritten(const TEditSession::TCueSheetWritten& sheet);
    void ShowCueTracksWritten(const TCueSplitResult& result);
    void StopLevelScan();
    std::string SettingsFilePath() const;
    // The tag code page the store names; empty: the language's.
    std::string StoredTagCodePage() const;

    TFormMain& form_;
    TSettingsStore& registry_;
    TGuiCaller caller_;
    TEditSession session_;
    std::string programFolder_;
    std::string previewPath_;
    QString openFolder_;
    int updatingTrim_ = 0;
    // The key event last seen and where, so that each key acts once.
    bool IsPassedUp(QObject* watched, const QEvent* event);
    const QEvent* lastKey_ = nullptr;
    QPointer<QWidget> lastKeyReceiver_;
    std::unique_ptr<TLevelScan> levelScan_;
    uint64_t scanGeneration_ = 0; // levels of an older scan are dropped
    bool levelScanDone_ = false;
    bool snapOffered_ = false; // the borrowing warning offers a clean cut
    TPreviewCommands* preview_ = nullptr;
    TPlaybackCommands* playback_ = nullptr;
    TFormOptions* options_ = nullptr;
    TDesktopServices* desktop_;
    QString tracksFolder_; // a click on the bottom line opens it; empty: shows the proof
};

} // namespace mivelo
