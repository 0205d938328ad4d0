/*
 * Shows a core operation's messages in modal Qt boxes. The constructor fills four std::function
 * members, and the message methods call through them, so a replaced member takes effect at the
 * next call.
 */
#include "main/GuiCaller.h"
#include "platform/QtText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressBar>

namespace mivelo {

namespace {

// The texts come from language files too: shown as they are, never as markup.
int ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton preferred = QMessageBox::NoButton) {
    QMessageBox box(icon, QStringLiteral("Mivelo"), ToQString(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // NoButton leaves the choice of default button to Qt.
    if (preferred != QMessageBox::NoButton) box.setDefaultButton(preferred);
    return box.exec();
}

} // namespace

TGuiCaller::TGuiCaller(QWidget* window, QProgressBar* bar) : window_(window), bar_(bar) {
    // The lambdas keep this, so the object must stay where it was built.
    ShowWarning = [this](const std::string& text) { ShowBox(window_, QMessageBox::Warning, text); };
    ShowInformation = [this](const std::string& text) {
        ShowBox(window_, QMessageBox::Information, text);
    };
    AskYesNo = [this](const std::string& text) {
        // No is the default, so Enter declines; Esc or closing the box also gives No.
        return ShowBox(window_, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No) == QMessageBox::Yes;
    };
    ShowErrorBox = [this](const std::string& text) {
        ShowBox(window_, QMessageBox::Critical, text);
    };
}

void TGuiCaller::ProgressBar(int position) {
    if (bar_) bar_->setValue(position);
}

void TGuiCaller::ProcessMessages() {
    // Handlers run inside this call, so the stop flag may change before it returns.
    QCoreApplication::processEvents();
}

void TGuiCaller::Warning(const std::string& text) {
    ShowWarning(text);
}

void TGuiCaller::Information(const std::string& text) {
    ShowInformation(text);
}

// The question's kind is ignored: the same box serves each.
bool TGuiCaller::Ask(TQuestion, const std::string& text) {
    return AskYesNo(text);
}

// Both tests must hold: another error arriving after a stop request still gets the error box.
void TGuiCaller::ShowError(const std::string& text) {
    // The stop the user asked for is no failure; the text is in the
    // language of the window's messages.
    if (stopRequested_ && text.find(messages_.Get(TText::StopRequested)) != std::string::npos)
        ShowInformation(text);
    else
        ShowErrorBox(text);
}

} // namespace mivelo
