/*
 * Ties the window's two preview buttons and two "W" buttons to the session's preview and to a
 * media player link. A preview click runs through TestClick, which asks the session for a range,
 * plays it and then settles the button; when playback ends by itself, a callback raises both
 * buttons. The "W" buttons request the player's position and turn the later answer into a trim
 * value. FileOpened and FileClosed start and stop the timer that polls the link, and WinampPlaying
 * counts the player only while that timer runs.
 */
#include "main/PreviewCommands.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>

#include "main/FormMain.h"
#include "main/GuiCaller.h"
#include "platform/AudioSink.h"
#include "platform/DesktopServices.h"
#include "platform/PlayerLinkBus.h"
#include "platform/QtText.h"

namespace mivelo {

namespace {

// The face of the "W" buttons while the player plays.
const QColor PlayingFace(70, 70, 70);

} // namespace

TPreviewCommands::TPreviewCommands(TFormMain& form, TEditSession& session, TGuiCaller& caller)
    : QObject(&form), form_(form), session_(session), caller_(caller),
      desktop_(&DefaultDesktopServices()) {
    // Creates preview_, which the other methods use without a null check.
    SetAudioOutput(std::make_unique<TQtAudioOutput>());
    // Must precede ShowPlayerState below, which writes the stored "W" hint back to the buttons.
    TakeHints();
    connect(form_.BitBtnTestBegin, &QToolButton::clicked, this, [this] { BitBtnTestBeginClick(); });
    connect(form_.BitBtnTestEnd, &QToolButton::clicked, this, [this] { BitBtnTestEndClick(); });
    connect(form_.BitBtnWinAmpGetTrimBegin, &QToolButton::clicked, this,
            [this] { BitBtnWinAmpGetTrimBeginClick(); });
    connect(form_.BitBtnWinAmpGetTrimEnd, &QToolButton::clicked, this,
            [this] { BitBtnWinAmpGetTrimEndClick(); });
    timer_.setInterval(PollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
    ShowPlayerState();
}

// Defined here because the header only forward-declares TPlayerLink, and unique_ptr needs the
// complete type to delete it.
TPreviewCommands::~TPreviewCommands() = default;

void TPreviewCommands::SetAudioOutput(std::unique_ptr<TAudioOutput> output) {
    // Read before the old preview goes, so that a change of output keeps the path; the first call
    // finds no preview and starts with an empty one.
    const std::string path = preview_ ? preview_->PreviewPath() : std::string();
    if (preview_) preview_->StopPreview();
    // The old preview was built on *output_, so it has to go before the output it refers to is
    // replaced.
    preview_.reset();
    output_ = std::move(output);
    preview_ = std::make_unique<TPreview>(session_, caller_, *output_);
    preview_->SetPreviewPath(path);
    // Both callbacks belong to the preview object and have to be set again on each new one.
    preview_->Player().Ended = [this] { RaiseButtons(); };
    preview_->OpenExternal = [this](const std::string& name) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool opened = desktop_->OpenFile(ToQString(name));
        QApplication::restoreOverrideCursor();
        // No program took the file: say so rather than nothing at all.
        if (!opened)
            caller_.ShowError(caller_.Messages().FormatString(ExternalPreviewFailed, {name}));
    };
}

void TPreviewCommands::SetPlayerLink(std::unique_ptr<TPlayerLink> link) {
    link_ = std::move(link);
    link_->Changed = [this] { ShowPlayerState(); };
}

TPlayerLink& TPreviewCommands::PlayerLink() {
    // Created on first use, normally by the first poll after a file opens. WinampPlaying and
    // FileClosed test link_ itself and so never create one.
    if (!link_) SetPlayerLink(std::make_unique<TMprisPlayerLink>());
    return *link_;
}

void TPreviewCommands::SetPreviewPath(const std::string& path) {
    preview_->SetPreviewPath(path);
}

// ---- preview ---------------------------------------------------------------

void TPreviewCommands::BitBtnTestBeginClick() {
    TestClick(form_.BitBtnTestBegin, false);
}

void TPreviewCommands::BitBtnTestEndClick() {
    TestClick(form_.BitBtnTestEnd, true);
}

// The click has already toggled the button when this runs: down means start, up means stop.
void TPreviewCommands::TestClick(QToolButton* button, bool end) {
    if (!session_.CanPreview()) {
        // Takes back the toggle of the click, as nothing will play.
        button->setChecked(false);
        return;
    }
    if (!button->isChecked()) {
        StopPreview();
        return;
    }
    // At most one of the two is down.
    (end ? form_.BitBtnTestBegin : form_.BitBtnTestEnd)->setChecked(false);

    // Read at the moment of the click: Shift affects the choice of range, Ctrl is handed to the
    // playback.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const TPreviewRange range = session_.PreviewRange(end, mods & Qt::ShiftModifier);
    bool playing = false;
    try {
        playing = preview_->PlayPreview(range, mods & Qt::ControlModifier);
    } catch (const std::exception& error) {
        caller_.ShowError(UserText(error, caller_.Messages()));
    }
    // An exception leaves playing false, so the button comes up after an error. It stays down only
    // for a running preview with the sticky setting on. setChecked does not emit clicked, so this
    // does not start TestClick again.
    button->setChecked(playing && session_.Settings().CheckBoxStickyPreviewButtons);
}

bool TPreviewCommands::PreviewKey(bool end) {
    QToolButton* button = end ? form_.BitBtnTestEnd : form_.BitBtnTestBegin;
    if (!button->isEnabled()) return false;
    // Toggles the button and runs its click.
    button->click();
    return true;
}

void TPreviewCommands::RaiseButtons() {
    form_.BitBtnTestBegin->setChecked(false);
    form_.BitBtnTestEnd->setChecked(false);
}

void TPreviewCommands::TakeHints() {
    // Only the first line is kept, because ShowPlayerState appends a second one: from "Get\nOther
    // file" this takes "Get", and the addition cannot pile up.
    winampHint_ = form_.BitBtnWinAmpGetTrimBegin->toolTip().section(QLatin1Char('\n'), 0, 0);
    // Whole texts are taken here, so the tooltips must be filled at this point; after ApplyOptions
    // has cleared them, empty hints would be stored.
    testHints_[0] = form_.BitBtnTestBegin->toolTip();
    testHints_[1] = form_.BitBtnTestEnd->toolTip();
}

void TPreviewCommands::ApplyOptions() {
    const bool hints = !session_.Settings().RadioGroupPreviewPlaysWhat;
    form_.BitBtnTestBegin->setToolTip(hints ? testHints_[0] : QString());
    form_.BitBtnTestEnd->setToolTip(hints ? testHints_[1] : QString());
}

// ---- player link -----------------------------------------------------------

void TPreviewCommands::FileOpened() {
    // Started before the first poll, since WinampPlaying needs an active timer; the direct call
    // spares the 500 ms wait for the first tick.
    timer_.start();
    TimerTimer();
}

void TPreviewCommands::FileClosed() {
    // Stopped first, so that ShowPlayerState sees no playing player and returns the buttons to
    // their plain look.
    timer_.stop();
    if (link_) link_->Forget();
    ShowPlayerState();
}

void TPreviewCommands::TimerTimer() {
    PlayerLink().Poll();
}

bool TPreviewCommands::WinampPlaying() const {
    // The null test comes first; ShowPlayerState and SetTrimFromPlayer use link_ unchecked once
    // this is true.
    return link_ && timer_.isActive() && link_->Choice().Playing();
}

void TPreviewCommands::ShowPlayerState() {
    const bool playing = WinampPlaying();
    QString hint = winampHint_;
    if (playing) {
        // Beyond telling that it plays: which file, when it is not this one.
        const QUrl url(QString::fromStdString(link_->Choice().Current()->Url));
        // canonicalFilePath resolves symbolic links, so two paths to one file compare equal. It is
        // empty for a file that does not exist, which is why an empty own never counts as the same
        // file.
        const QString own = QFileInfo(ToQString(session_.Path())).canonicalFilePath();
        if (!url.isEmpty()) {
            const bool same = url.isLocalFile() && !own.isEmpty() &&
                              QFileInfo(url.toLocalFile()).canonicalFilePath() == own;
            if (!same)
                hint += QStringLiteral("\n") +
                        ToQString(caller_.Messages().Format(
                            TText::PlayerOtherFile,
                            {ToUtf8(url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName()
                                                      : url.toDisplayString())}));
        }
    }
    for (QToolButton* w : {form_.BitBtnWinAmpGetTrimBegin, form_.BitBtnWinAmpGetTrimEnd}) {
        // Yellow on a dark face, readable; a disabled button keeps the
        // style's disabled look.
        QPalette palette = QApplication::palette(w);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::ButtonText, playing ? Qt::yellow : Qt::black);
            if (playing) palette.setColor(group, QPalette::Button, PlayingFace);
        }
        w->setPalette(palette);
        w->setToolTip(hint);
    }
}

void TPreviewCommands::BitBtnWinAmpGetTrimBeginClick() {
    SetTrimFromPlayer(false);
}

void TPreviewCommands::BitBtnWinAmpGetTrimEndClick() {
    SetTrimFromPlayer(true);
}

void TPreviewCommands::SetTrimFromPlayer(bool end) {
    if (!WinampPlaying()) return;
    // The answer comes later (within the link's bound); by then the file may
    // have been closed.
    link_->RequestPosition([this, end](std::optional<int64_t> ms) {
        // No position, or no open file any more: the spin boxes keep their values.
        if (!ms || !session_.FileIsOpen()) return;
        const TFileModel& m = session_.Model();
        const auto count = end ? EndCountAt(m.FirstHeader, m.FrameCount, *ms)
                               : BeginCountAt(m.FirstHeader, m.FrameCount, *ms);
        // Without a count the box stays as it is; setValue itself limits the number to the range
        // of the box.
        if (count) (end ? form_.SpinEditEndF : form_.SpinEditBeginF)->setValue(*count);
    });
}

} // namespace mivelo
