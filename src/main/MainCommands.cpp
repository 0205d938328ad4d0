#include "main/MainCommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "base/PathName.h"
#include "controls/FormTexts.h"
#include "controls/LevelStrip.h"
#include "controls/TimeSpin.h"
#include "dialogs/OptionsDialog.h"
#include "edit/CutPoints.h"
#include "edit/GainPlan.h"
#include "edit/SaveNames.h"
#include "io/MapFile.h"
#include "lang/LanguageFile.h"
#include "main/FormMain.h"
#include "main/PlaybackCommands.h"
#include "main/PreviewCommands.h"
#include "mpeg/FrameHeader.h"
#include "platform/BusyCursor.h"
#include "platform/DesktopServices.h"
#include "platform/QtText.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

namespace mivelo {

namespace {

const char* const BuiltInOpenTitle = "打开一个 MP3 文件";
const char* const BuiltInOpenFilter = "MP3 文件 (*.mp3)|*.mp3|MP2 文件 (*.mp2)|*.mp2|MPEG 文件 "
                                      "(*.mpg;*.mpeg)|*.mpg;*.mpeg|WAV 文件 (*.wav)|*.wav|所有文件 "
                                      "(*.*)|*.*";
const char* const BuiltInSaveFilter = "MP3 文件 (*.mp3)|*.mp3|WAV 文件 (*.wav)|*.wav";
// The farthest a click on the borrowing warning moves the begin point back.
constexpr uint32_t MaxSnapMs = 1000;
// Kept with the window's other registry values; not part of the settings file.
const char* const LevelStripVisibleValue = "LevelStripVisible";
// The size of a window enlarged for the strip, kept with its position.
const char* const MainFormWidthValue = "MainFormWidth";
const char* const MainFormHeightValue = "MainFormHeight";
// The clean-start box, kept as the window last had it (a flag: -1 or 0);
// a window value, so the command line's saves stay as asked.
const char* const CleanStartValue = "CheckBoxCleanStart";

using THourglass = TBusyCursor;

} // namespace

TMainCommands::TMainCommands(TFormMain& form, TSettingsStore& registry, const TSettings& settings)
    : QObject(&form), form_(form), registry_(registry), caller_(&form, form.ProgressBar),
      session_(caller_, settings), desktop_(&DefaultDesktopServices()) {
    preview_ = new TPreviewCommands(form_, session_, caller_);
    playback_ = new TPlaybackCommands(form_, session_, caller_);
    // One sound at a time: the player and the preview stop each other.
    playback_->StopOthers = [this] { preview_->StopPreview(); };
    for (QToolButton* button : {form_.BitBtnTestBegin, form_.BitBtnTestEnd})
        connect(button, &QToolButton::pressed, this, [this] { playback_->Stop(); });
    OpenDialogTitle = ToQString(BuiltInOpenTitle);
    OpenDialogFilter = ToQString(BuiltInOpenFilter);
    SaveDialogFilter = ToQString(BuiltInSaveFilter);
    form_.SetNoFileOpenText(ToQString(caller_.Messages().String(NoFileOpen)));
    // No language file is applied yet: the built-in texts decide with the store.
    Run([this] { session_.SetLanguage("", StoredTagCodePage()); });
    session_.SetProveSaves(true);
    Connect();
    // The window sees every key before the focused control does.
    qApp->installEventFilter(this);
}

void TMainCommands::SetDesktopServices(TDesktopServices* services) {
    desktop_ = services;
    preview_->SetDesktopServices(services);
}

template <class F> void TMainCommands::Run(F&& command) {
    THourglass hourglass;
    try {
        command();
    } catch (const std::exception& e) {
        caller_.ShowError(UserText(e, caller_.Messages()));
    }
}

TWriteHooks TMainCommands::WriteHooks() {
    TWriteHooks hooks;
    hooks.StopPreview = [this] { StopPreview(); };
    hooks.OutputBegins = [this] { SetSaveCommandsEnabled(false); };
    return hooks;
}

template <class F> void TMainCommands::RunWrite(F&& write) {
    const TWriteHooks hooks = WriteHooks();
    Run([&] {
        std::optional<TAfterWrite> after;
        try {
            after = write(hooks);
        } catch (...) {
            WriteEnded(std::nullopt);
            throw;
        }
        WriteEnded(after);
    });
}

void TMainCommands::WriteEnded(std::optional<TAfterWrite> after) {
    if (!session_.FileIsOpen()) return CloseFile();
    if (after == TAfterWrite::ModelUpdated) return ShowOpenFile();
    SetSaveCommandsEnabled(true);
}

void TMainCommands::Beep() {
    QApplication::beep();
}

void TMainCommands::Connect() {
    connect(form_.MenuOpen, &QAction::triggered, this, [this] { MenuOpenClick(); });
    connect(form_.MenuSave, &QAction::triggered, this, [this] { MenuSaveClick(); });
    connect(form_.MenuSaveAs, &QAction::triggered, this, [this] { MenuSaveAsClick(); });
    connect(form_.MenuClose, &QAction::triggered, this, [this] { MenuCloseClick(); });
    connect(form_.MenuExit, &QAction::triggered, this, [this] { MenuExitClick(); });
    connect(form_.MenuOptions, &QAction::triggered, this, [this] { MenuOptionsClick(); });
    connect(form_.ButtonTrimSilence, &QPushButton::clicked, this,
            [this] { ButtonTrimSilenceClick(); });
    connect(form_.ButtonAutoVolume, &QPushButton::clicked, this,
            [this] { ButtonAutoVolumeClick(); });
    connect(&form_, &TFormMain::FileDropped, this,
            [this](const QString& p) { OpenDroppedFile(p); });
    // The strip's ends go through the frame controls, so every rule of the
    // trim controls applies to them.
    connect(form_.LevelStrip, &TLevelStrip::BeginPicked, this,
            [this](int frames) { form_.SpinEditBeginF->setValue(frames); });
    connect(form_.LevelStrip, &TLevelStrip::EndPicked, this,
            [this](int frames) { form_.SpinEditEndF->setValue(frames); });
    connect(form_.LevelStrip, &TLevelStrip::HideRequested, this, [this] { ToggleLevelStrip(); });
    // A drag of a mark is one undo step however far it went.
    connect(form_.LevelStrip, &TLevelStrip::MarkReleased, this, [this] { session_.SealStep(); });
    connect(form_.LevelStrip, &TLevelStrip::PositionPicked, this,
            [this](int frame) { playback_->PositionPicked(frame); });
    connect(&form_, &TFormMain::BorrowWarningClicked, this, [this] {
        if (!snapOffered_ || !session_.CanEdit()) return;
        session_.SnapBegin();
        ShowTrim();
    });
    connect(&form_, &TFormMain::SaveProofClicked, this, [this] {
        if (!tracksFolder_.isEmpty()) return void(desktop_->OpenFolder(tracksFolder_));
        if (const auto& proof = session_.LastProof())
            QMessageBox::information(&form_, form_.windowTitle(),
                                     ToQString(proof->Report(caller_.Messages())));
    });

    // The trim controls: each change goes to the session, which decides how
    // the other control of the pair gives way; then all four show its counts.
    connect(form_.SpinEditBeginF, &QSpinBox::valueChanged, this, [this](int v) {
        if (updatingTrim_ > 0) return;
        session_.SetBeginFrames(v);
        ShowTrim();
    });
    connect(form_.SpinEditEndF, &QSpinBox::valueChanged, this, [this](int v) {
        if (updatingTrim_ > 0) return;
        session_.SetEndFrames(v);
        ShowTrim();
    });
    // The time control being typed in keeps its fields as typed: rewritten
    // after the first digit, "4", it would be full ("04") and refuse the second.
    connect(form_.TimeSpinBeginS, &TTimeSpin::Change, this, [this] {
        if (updatingTrim_ > 0) return;
        session_.SetBeginSeconds(static_cast<uint32_t>(form_.TimeSpinBeginS->GetClampedValue()));
        ShowTrim(form_.TimeSpinBeginS);
    });
    connect(form_.TimeSpinEndS, &TTimeSpin::Change, this, [this] {
        if (updatingTrim_ > 0) return;
        session_.SetEndSeconds(static_cast<uint32_t>(form_.TimeSpinEndS->GetClampedValue()));
        ShowTrim(form_.TimeSpinEndS);
    });

    connect(form_.CheckBoxCleanStart, &QCheckBox::toggled, this, [this](bool on) {
        if (updatingTrim_ > 0) return;
        session_.SetCleanStart(on);
        ShowTrim();
    });

    // A change that follows a move to another control, or the end of a drag,
    // is an undo step of its own.
    connect(qApp, &QApplication::focusChanged, this, [this] { session_.SealStep(); });
    for (QSlider* bar : {form_.TrackBarAmplification, form_.TrackBarFadeIn, form_.TrackBarFadeOut})
        connect(bar, &QSlider::sliderReleased, this, [this] { session_.SealStep(); });

    connect(form_.TrackBarAmplification, &QSlider::valueChanged, this, [this](int p) {
        form_.PanelVolume->setText(ToQString(AmplificationText(p)));
        if (updatingTrim_ > 0) return;
        session_.SetAmplification(p);
        ShowEstimate();
        CheckAmplificationWarning();
    });
    connect(form_.TrackBarFadeIn, &QSlider::valueChanged, this, [this](int p) {
        form_.TrackBarFadeIn->setToolTip(ToQString(FadeHint(p)));
        if (updatingTrim_ > 0) return;
        session_.SetFadeIn(p);
        ShowEstimate();
    });
    connect(form_.TrackBarFadeOut, &QSlider::valueChanged, this, [this](int p) {
        form_.TrackBarFadeOut->setToolTip(ToQString(FadeHint(p)));
        if (updatingTrim_ > 0) return;
        session_.SetFadeOut(p);
        ShowEstimate();
    });
}

// ---- start and stop --------------------------------------------------------

void TMainCommands::FormCreate() {
    int top = registry_.ReadInteger(SettingsSection, RegistryValue::MainFormTop, form_.y());
    int left = registry_.ReadInteger(SettingsSection, RegistryValue::MainFormLeft, form_.x());
    form_.SetLevelStripVisible(registry_.ReadInteger(SettingsSection, LevelStripVisibleValue, 1) !=
                               0);
    if (form_.LevelStripVisible()) {
        // The window never becomes smaller than designed, nor larger than the screen.
        QSize stored(registry_.ReadInteger(SettingsSection, MainFormWidthValue, form_.width()),
                     registry_.ReadInteger(SettingsSection, MainFormHeightValue, form_.height()));
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            stored = stored.boundedTo(screen->availableSize());
        form_.resize(stored.expandedTo(form_.minimumSize()));
    }
    // The size the window has now, the strip included, with its frame.
    const QSize size = form_.size() + (form_.frameGeometry().size() - form_.geometry().size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->size();
        // At least half of the window stays on the screen to the right and bottom.
        if (top + size.height() / 2 > area.height()) top = area.height() - size.height() / 2;
        if (left + size.width() / 2 > area.width()) left = area.width() - size.width() / 2;
    }
    form_.move(left, top);
    // The trim control has two pages; any other stored value shows the first.
    const int page =
        registry_.ReadInteger(SettingsSection, RegistryValue::ControlTrimActivePage, 0);
    form_.PageControlTrim->setCurrentIndex(page == 1 ? 1 : 0);
    session_.SetCleanStart(registry_.ReadInteger(SettingsSection, CleanStartValue, 0) != 0);
}

void TMainCommands::SetPreviewPath(const std::string& path) {
    previewPath_ = path;
    preview_->SetPreviewPath(path);
}

void TMainCommands::StopPreview() {
    preview_->StopPreview();
    playback_->Stop();
}

void TMainCommands::DeletePreviewFiles() {
    preview_->DeletePreviewFiles();
}

void TMainCommands::FormActivate() {
    form_.TimeSpinBeginS->Clear();
    form_.TimeSpinEndS->Clear();
    session_.Close();
    SetFileControlsState(false, false);
    ApplyOptions(session_.Settings());
    ShowTrim();
    ShowGains();
    preview_->ApplyOptions();
}

bool TMainCommands::FormCloseQuery() {
    if (!session_.Settings().CheckBoxAskBeforeExiting) return true;
    return caller_.AskYesNo(caller_.Messages().String(ExitQuestion));
}

void TMainCommands::FormClose() {
    DeletePreviewFiles();
    StopPreview();
    // A store that cannot be written loses the position, not the program.
    try {
        registry_.WriteInteger(SettingsSection, RegistryValue::MainFormTop, form_.y());
        registry_.WriteInteger(SettingsSection, RegistryValue::MainFormLeft, form_.x());
        const QSize size = form_.isMaximized() || form_.isFullScreen()
                               ? form_.normalGeometry().size()
                               : form_.size();
        registry_.WriteInteger(SettingsSection, MainFormWidthValue, size.width());
        registry_.WriteInteger(SettingsSection, MainFormHeightValue, size.height());
        registry_.WriteInteger(SettingsSection, RegistryValue::ControlTrimActivePage,
                               form_.PageControlTrim->currentIndex());
        registry_.WriteInteger(SettingsSection, CleanStartValue, session_.CleanStart() ? -1 : 0);
    } catch (const std::exception& e) {
        caller_.ShowError(UserText(e, caller_.Messages()));
    }
}

// ---- open and close --------------------------------------------------------

void TMainCommands::MenuOpenClick() {
    if (!session_.CanOpen()) return;
    const QString folder =
        session_.Settings().CheckBoxFileOpenInCurrentDirectory ? QStringLiteral(".") : openFolder_;
    const QString path =
        QFileDialog::getOpenFileName(&form_, OpenDialogTitle, folder,
                                     QtFileFilters(OpenDialogFilter).join(QStringLiteral(";;")));
    if (!path.isEmpty()) OpenSelectedFile(path);
}

void TMainCommands::OpenSelectedFile(const QString& path) {
    if (!session_.CanOpen()) return;
    openFolder_ = QFileInfo(path).absolutePath();
    // What the bottom line told of the previous file is not this one's.
    form_.ShowStatusLine(QString(), false);
    caller_.ClearStop();
    THourglass hourglass;
    try {
        session_.Open(ToUtf8(path));
    } catch (const std::exception& e) {
        SetFileControlsState(false, false);
        ShowTrim();
        caller_.ShowError(UserText(e, caller_.Messages()));
        return;
    }
    ShowOpenFile();
    try {
        session_.RunOpenFollowUps();
    } catch (const std::exception& e) {
        caller_.ShowError(UserText(e, caller_.Messages()));
    }
    ShowTrim();
    ShowGains();
}

void TMainCommands::OpenDroppedFile(const QString& path) {
    if (!session_.CanOpen()) return Beep();
    // A dropped file takes the place of the open one, as Close and Open would.
    if (session_.FileIsOpen()) MenuCloseClick();
    OpenSelectedFile(path);
}

void TMainCommands::MenuCloseClick() {
    StopPreview();
    if (session_.CanStop()) {
        caller_.RequestStop();
        return;
    }
    // The file must not be closed under a running write.
    if (session_.Activity() != TActivity::Idle) return;
    session_.Close();
    CloseFile();
}

void TMainCommands::MenuExitClick() {
    if (session_.CanStop()) {
        caller_.RequestStop();
        return;
    }
    if (session_.Activity() != TActivity::Idle) return;
    form_.close();
}

// ---- what the window shows of the session ------------------------------

void TMainCommands::SetFileControlsState(bool open, bool layer3) {
    // Enabling and disabling reset the time controls; that is no edit of the
    // trim range (a cleared time of 2 s would become a count of 0).
    ++updatingTrim_;
    form_.SetFileControlsState(open, layer3);
    --updatingTrim_;
}

void TMainCommands::ShowOpenFile() {
    StartLevelScan();
    const TFileModel& m = session_.Model();
    SetFileControlsState(true, m.FirstHeader.Layer == Layer3);
    form_.ShowFileName(ToQString(session_.Path()));
    form_.ShowFileInfo(session_.Info());
    form_.PanelVolumeMax->setText(QStringLiteral("?dB"));
    ShowTrim();
    ShowGains();
    preview_->FileOpened();
    playback_->FileOpened();
}

void TMainCommands::ShowTrim(const TTimeSpin* changed) {
    ++updatingTrim_;
    const bool open = session_.FileIsOpen();
    const int32_t frames = open ? session_.Model().FrameCount : 0;
    for (QSpinBox* spin : {form_.SpinEditBeginF, form_.SpinEditEndF}) spin->setMaximum(frames);
    form_.TimeSpinBeginS->SetMax(static_cast<int>(session_.TotalSeconds()));
    form_.TimeSpinEndS->SetMax(static_cast<int>(session_.TotalSeconds()));
    const auto show = [&](QSpinBox* spin, TTimeSpin* time, QLabel* label, int32_t count) {
        spin->setValue(count);
        if (time != changed && count >= 0 && open)
            time->SetValue(static_cast<int>(
                FramesToSeconds(session_.Model().FirstHeader, static_cast<uint32_t>(count))));
        else if (time != changed && !open && count < 0)
            time->Clear();
        label->setText(open ? ToQString(session_.TrimTimeLabel(count)) : QString());
    };
    show(form_.SpinEditBeginF, form_.TimeSpinBeginS, form_.LabelBeginTime, session_.BeginTrim());
    show(form_.SpinEditEndF, form_.TimeSpinEndS, form_.LabelEndTime, session_.EndTrim());
    form_.LevelStrip->SetTrim(session_.BeginTrim(), session_.EndTrim());
    form_.CheckBoxCleanStart->setChecked(session_.CleanStart());
    --updatingTrim_;
    ShowBorrowWarning();
    ShowEstimate();
}

void TMainCommands::ShowGains() {
    ++updatingTrim_;
    form_.TrackBarAmplification->setValue(session_.Amplification());
    form_.PanelVolume->setText(ToQString(AmplificationText(session_.Amplification())));
    form_.TrackBarFadeIn->setValue(session_.FadeIn());
    form_.TrackBarFadeOut->setValue(session_.FadeOut());
    --updatingTrim_;
    // The program raised the bar (the default amplification of a new file,
    // the automatic volume): the warning is due as when the user does.
    CheckAmplificationWarning();
}

void TMainCommands::CheckAmplificationWarning() {
    std::optional<std::string> warning;
    try {
        warning = session_.AmplificationWarning(registry_, previewPath_);
    } catch (const std::exception& e) {
        caller_.ShowError(UserText(e, caller_.Messages()));
    }
    // Shown once the track bar has finished its change.
    if (warning) QTimer::singleShot(0, this, [this, text = *warning] { caller_.Warning(text); });
}

void TMainCommands::ShowEstimate() {
    const TSizeEstimate& e = session_.Estimate();
    form_.LabelSpaceSaved->setText(ToQString(e.LabelSpaceSaved));
    form_.LabelTimeRemain->setText(ToQString(e.LabelTimeRemain));
}

void TMainCommands::ShowProposal(const TVolumeProposal& proposal) {
    form_.PanelVolumeMax->setText(ToQString(proposal.Text));
    if (proposal.MarkerVisible) {
        QLabel* marker = form_.PanelVolumeNormalization;
        marker->move(form_.AmplificationX(proposal.Position) - marker->width() / 2, marker->y());
        marker->show();
    }
    ShowGains();
    ShowEstimate();
}

// ---- editing commands --------------------------------------------------

void TMainCommands::ButtonTrimSilenceClick() {
    if (!session_.CanEdit()) return;
    Run([this] { session_.AutoTrim(); });
    ShowTrim();
}

void TMainCommands::ButtonAutoVolumeClick() {
    if (!session_.CanMeasure()) return;
    caller_.ClearStop();
    StopPreview();
    Run([this] { ShowProposal(session_.MeasureVolume()); });
}

void TMainCommands::MenuSaveClick() {
    if (!session_.CanSave()) return;
    // The strip's readers must not see the file while it is rewritten.
    StopLevelScan();
    RunWrite([this](const TWriteHooks& hooks) -> std::optional<TAfterWrite> {
        const auto result = session_.Save(hooks);
        if (!result) return std::nullopt;
        return result->Action;
    });
    ShowSaveProof();
    if (!session_.FileIsOpen()) return;
    if (!levelScan_) StartLevelScan(); // the save was refused or failed
    ShowTrim();
}

QString TMainCommands::ProposedSaveAsName() const {
    return ToQString(session_.ProposedSaveAsName());
}

void TMainCommands::MenuSaveAsClick() {
    if (!session_.CanSave()) return;
    QFileDialog dialog(&form_, SaveDialogTitle);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("mp3"));
    const QStringList filters = QtFileFilters(SaveDialogFilter);
    dialog.setNameFilters(filters);
    // Filter index 1 is MP3, 2 WAV, whatever a language file calls them.
    const auto filterIndex = [filters](const QString& filter) {
        return filters.indexOf(filter) == 1 ? 2 : 1;
    };
    const int proposed = session_.ProposedFilterIndex();
    if (proposed - 1 < filters.size()) dialog.selectNameFilter(filters[proposed - 1]);
    dialog.setDirectory(QFileInfo(ToQString(session_.Path())).absolutePath());
    dialog.selectFile(ProposedSaveAsName());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !session_.Settings().CheckBoxOverwriteAsk);
    // A change of the type changes the extension of the name in the dialog.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        const int index = filterIndex(filter);
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return;
        const std::string name = ToUtf8(QFileInfo(files.first()).fileName());
        dialog.selectFile(ToQString(NameForFilterIndex(name, index)));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SaveAsTo(dialog.selectedFiles().first(), filterIndex(dialog.selectedNameFilter()));
}

void TMainCommands::SaveAsTo(const QString& path, int filterIndex) {
    RunWrite([&](const TWriteHooks& hooks) {
        return std::optional(session_.SaveAs(ToUtf8(path), filterIndex, hooks).Action);
    });
    ShowSaveProof();
    if (session_.FileIsOpen()) ShowTrim();
}

// ---- options -------------------------------------------------------------

void TMainCommands::ApplyOptions(const TSettings& settings) {
    const bool onTop = settings.CheckBoxStayOnTop;
    if (form_.windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        // A change of flags hides the window; it comes back where it was.
        const bool visible = form_.isVisible();
        form_.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible) form_.show();
    }
    form_.TimeSpinBeginS->SetAutoReset(settings.CheckBoxResetTrimmingPointsWhenOpen);
    form_.TimeSpinEndS->SetAutoReset(settings.CheckBoxResetTrimmingPointsWhenOpen);
}

void TMainCommands::LanguageApplied(const std::string& language) {
    preview_->TakeHints();
    preview_->ApplyOptions();
    const TCodePage before = session_.Settings().TagCodePage;
    Run([&] { session_.SetLanguage(language, StoredTagCodePage()); });
    if (session_.FileIsOpen() && session_.Settings().TagCodePage != before)
        form_.ShowFileInfo(session_.Info());
}

void TMainCommands::MenuOptionsClick() {
    // OK may analyse the file again: not while another operation runs.
    if (!options_ || !session_.CanChangeOptions()) return;
    StopPreview();
    DeletePreviewFiles();
    // The dialog shows what the window runs with, an import included.
    options_->SetSettings(session_.Settings());
    if (options_->exec() == QDialog::Accepted) {
        const TSettings settings = options_->Settings();
        ApplyOptions(settings);
        Run([this] { session_.SetStoredTagCodePage(StoredTagCodePage()); });
        const bool reanalyse =
            session_.FileIsOpen() &&
            settings.RadioGroupTrimAggressivity != session_.Settings().RadioGroupTrimAggressivity;
        const bool wasOpen = session_.FileIsOpen();
        caller_.ClearStop();
        std::string error;
        {
            THourglass hourglass;
            try {
                session_.OptionsAccepted(settings);
            } catch (const std::exception& e) {
                error = UserText(e, caller_.Messages());
            }
        }
        preview_->ApplyOptions();
        // A failed analysis leaves no file to edit or save.
        if (wasOpen && !session_.FileIsOpen())
            SetFileControlsState(false, false);
        else if (reanalyse)
            ShowOpenFile();
        if (!error.empty()) caller_.ShowError(error);
    }
    ShowTrim();
}

// ---- around a write ----------------------------------------------------

void TMainCommands::SetSaveCommandsEnabled(bool enabled) {
    form_.MenuSave->setEnabled(enabled);
    form_.MenuSaveAs->setEnabled(enabled);
    form_.MenuClose->setEnabled(enabled);
}

void TMainCommands::CloseFile() {
    StopLevelScan();
    form_.LevelStrip->Clear();
    SetFileControlsState(false, false);
    ShowTrim();
    preview_->FileClosed();
    playback_->FileClosed();
    DeletePreviewFiles();
}

void TMainCommands::ShowBorrowWarning() {
    QString text;
    snapOffered_ = false;
    // The clean start carries what the first kept frame borrows: no warning
    // is due, the note says what it adds.
    if (const int32_t added = session_.CleanStartFrames(); added > 0)
        return form_.ShowBorrowWarning(
            ToQString(CleanStartNoteText(session_.Model(), session_.BeginTrim(), added,
                                         caller_.Messages())),
            false);
    // A clean cut far before the point asked for is no help: it would keep
    // much of what the user cut.
    if (const auto notice = session_.BeginBorrowNotice(MaxSnapMs)) {
        const TMessageTable& m = caller_.Messages();
        text = ToQString(BorrowWarningText(notice->Borrowed, m) + m.Get(TText::BorrowClicks));
        snapOffered_ = notice->Within;
        text += ToQString(
            snapOffered_ ? m.Format(TText::BorrowSnapOffer, {std::to_string(notice->Target.Frame)})
                         : m.Get(TText::BorrowNoCleanPoint));
    }
    form_.ShowBorrowWarning(text);
}

void TMainCommands::ShowSaveProof() {
    tracksFolder_.clear();
    const auto& proof = session_.LastProof();
    if (!proof) return;
    QString summary = ToQString(proof->Summary(caller_.Messages()));
    // The history ended with the save; the user learns that it cannot be
    // taken back before reading how well it went.
    if (session_.LastSaveWasInPlace())
        summary =
            ToQString(caller_.Messages().String(SavedInPlaceFinal)) + QLatin1Char(' ') + summary;
    form_.ShowSaveProof(summary, ToQString(proof->Report(caller_.Messages())), proof->Lossless());
}

// ---- the level strip -------------------------------------------------------

void TMainCommands::StopLevelScan() {
    ++scanGeneration_;
    form_.LevelStrip->SetScanning(false);
    levelScan_.reset(); // waits for its threads
}

void TMainCommands::StartLevelScan() {
    StopLevelScan();
    TLevelStrip& strip = *form_.LevelStrip;
    if (!session_.FileIsOpen() || !form_.LevelStripVisible()) return strip.Clear();
    const TFileModel& m = session_.Model();
    std::vector<uint8_t> damaged;
    try {
        // Only a file with CRC errors needs its bytes to find them.
        TMappedFile view;
        if (m.CRCErrorCount > 0) view = MapFile(m.Path, false, nullptr, caller_.Messages());
        damaged = DamagedFrames(m, std::span<const uint8_t>(view.Data(), view.Size()));
    } catch (const std::exception&) {
        damaged = DamagedFrames(m, {});
    }
    strip.SetFile(m.Frames, m.FrameCount, std::move(damaged),
                  static_cast<int32_t>(SecondsToFrames(m.FirstHeader, 1)), CleanCutFlags(m),
                  BorrowingFrames(m));
    const uint64_t generation = scanGeneration_;
    levelScanDone_ = false;
    strip.SetScanning(true);
    levelScan_ = std::make_unique<TLevelScan>(
        m.Path, m, strip.width(), 0,
        [this, generation](int32_t first, std::vector<float> levels, std::vector<float> peaks) {
            // On a worker thread: the strip is drawn on the window's.
            QMetaObject::invokeMethod(
                this,
                [this, generation, first, levels = std::move(levels), peaks = std::move(peaks)] {
                    if (generation == scanGeneration_)
                        form_.LevelStrip->SetLevels(first, levels, peaks);
                },
                Qt::QueuedConnection);
        },
        [this, generation](bool) {
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (generation != scanGeneration_) return;
                    levelScanDone_ = true;
                    form_.LevelStrip->SetScanning(false);
                },
                Qt::QueuedConnection);
        });
}

void TMainCommands::ToggleLevelStrip() {
    const bool visible = !form_.LevelStripVisible();
    form_.SetLevelStripVisible(visible);
    Run([&] { registry_.WriteInteger(SettingsSection, LevelStripVisibleValue, visible ? 1 : 0); });
    if (visible)
        StartLevelScan();
    else
        StopLevelScan();
    ShowTrim();
}

// ---- keyboard ------------------------------------------------------------

std::string TMainCommands::StoredTagCodePage() const {
    return registry_.ReadString(SettingsSection, RegistryValue::TagCodePage, "");
}

std::string TMainCommands::SettingsFilePath() const {
    return WithTrailingSeparator(programFolder_) + SettingsFileName;
}

void TMainCommands::WriteCueSheetKey() {
    if (!session_.CanSave()) return Beep();
    caller_.ClearStop();
    StopPreview();
    Run([this] {
        const TEditSession::TCueSheetWritten sheet = session_.WriteCueSheet();
        if (const auto& proposal = session_.LastProposal()) ShowProposal(*proposal);
        ShowCueSheetWritten(sheet);
    });
}

void TMainCommands::ShowEdit() {
    ShowTrim();
    ShowGains();
    form_.ShowFileInfo(session_.Info());
    ShowEstimate();
}

void TMainCommands::UndoKey() {
    if (!session_.Undo()) return Beep();
    ShowEdit();
}

void TMainCommands::RedoKey() {
    if (!session_.Redo()) return Beep();
    ShowEdit();
}

void TMainCommands::ShowCueSheetWritten(const TEditSession::TCueSheetWritten& sheet) {
    tracksFolder_.clear();
    const QString text = ToQString(caller_.Messages().String(CueSheetWritten))
                             .arg(ToQString(sheet.Path))
                             .arg(sheet.Tracks);
    form_.ShowStatusLine(text, false);
}

void TMainCommands::ShowCueTracksWritten(const TCueSplitResult& result) {
    // The split warned of every track start that borrows; the line reports
    // the split until the trim range changes again.
    form_.ShowBorrowWarning(QString());
    tracksFolder_ = ToQString(result.Folder);
    const QString text = ToQString(caller_.Messages().String(CueTracksWritten))
                             .arg(result.Files.size())
                             .arg(tracksFolder_);
    form_.ShowStatusLine(text, true);
}

void TMainCommands::ToggleTagsKey() {
    if (!session_.CanEdit()) return;
    session_.ToggleTags();
    form_.ShowFileInfo(session_.Info());
    ShowEstimate();
}

void TMainCommands::SplitByCueSheetKey() {
    if (!session_.CanSave()) return Beep();
    std::optional<TCueSplitResult> result;
    RunWrite([this, &result](const TWriteHooks& hooks) {
        result = session_.SplitByCueSheet(hooks);
        if (!result->SheetFound) Beep();
        return std::optional(TAfterWrite::FileAsItWas);
    });
    if (session_.FileIsOpen()) ShowTrim();
    if (result && result->SheetFound) ShowCueTracksWritten(*result);
}

bool TMainCommands::FormKeyPress(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_G) return WriteCueSheetKey(), true;
    if (ctrl && event->key() == Qt::Key_T) return ToggleTagsKey(), true;
    if (ctrl && event->key() == Qt::Key_U) return SplitByCueSheetKey(), true;
    if (ctrl && event->key() == Qt::Key_L) return ToggleLevelStrip(), true;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (ctrl && event->key() == Qt::Key_Z) return (shift ? RedoKey() : UndoKey()), true;
    if (ctrl && event->key() == Qt::Key_Y) return RedoKey(), true;
    if (event->key() == Qt::Key_Escape) {
        if (session_.CanStop())
            caller_.RequestStop();
        else if (session_.Activity() != TActivity::Idle)
            Beep(); // a write is not stopped halfway
        else if (session_.FileIsOpen())
            MenuCloseClick();
        else
            form_.close();
        return true;
    }
    const QString text = event->text();
    // By the key as well as the character: with Ctrl held (eight steps
    // louder) the character is a control code.
    // Shift held gives "{" and "}" on many layouts: the one-second preview.
    const int k = event->key();
    const bool begin =
        text == QLatin1String("[") || k == Qt::Key_BracketLeft || k == Qt::Key_BraceLeft;
    const bool end =
        text == QLatin1String("]") || k == Qt::Key_BracketRight || k == Qt::Key_BraceRight;
    if (begin || end) {
        playback_->Stop();
        return preview_->PreviewKey(end);
    }
    if (playback_->KeyPress(event)) return true;
    // No control of the window ever receives these three characters.
    return text == QLatin1String("+") || text == QLatin1String("-") || text == QLatin1String(".");
}

void TMainCommands::FormKeyDown(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shiftAlone = mods == Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_F5:
        if (shiftAlone) {
            Run([this] { session_.ExportSettings(SettingsFilePath()); });
        } else if (session_.CanEdit()) {
            session_.MoveEndToBegin();
            ShowTrim();
        }
        break;
    case Qt::Key_F10: MenuOptionsClick(); break;
    case Qt::Key_F12:
        if (shiftAlone && WriteEnglishTemplate) Run([this] { WriteEnglishTemplate(); });
        break;
    case Qt::Key_F6:
        if (!shiftAlone) break;
        if (!session_.CanImportSettings()) return Beep();
        Run([this] {
            session_.ImportSettings(SettingsFilePath());
            if (session_.FileIsOpen()) form_.ShowFileInfo(session_.Info());
            ShowEstimate();
        });
        break;
    default: break;
    }
}

bool TMainCommands::IsPassedUp(QObject* watched, const QEvent* event) {
    // A key the receiver does not take travels to its parents as the same
    // event object; every step passes the application's filters again. A
    // delivery to an ancestor of the widget that last had this event is such
    // a step. A new key begins with a shortcut check or follows the release
    // of the last one, which forget the event (a new one may reuse its address).
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool passedUp = event == lastKey_ && lastKeyReceiver_ && widget &&
                          widget->isAncestorOf(lastKeyReceiver_.data());
    lastKey_ = event;
    lastKeyReceiver_ = widget;
    return passedUp;
}

bool TMainCommands::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys of other windows (a dialog a key opened, while this one's key
    // still waits to travel on) leave the record alone.
    const bool ours = widget && widget->window() == &form_;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyRelease:
        if (ours) lastKey_ = nullptr;
        break;
    case QEvent::KeyPress: {
        if (!ours || IsPassedUp(watched, event)) break;
        auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(key);
        if (FormKeyPress(key)) {
            lastKey_ = nullptr;
            return true;
        }
        break;
    }
    case QEvent::Close:
        if (watched != &form_) break;
        if (!FormCloseQuery()) {
            event->ignore();
            return true;
        }
        FormClose();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mivelo
