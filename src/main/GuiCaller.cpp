#include "main/GuiCaller.h"
#include "platform/QtText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressBar>

namespace mivelo {

TGuiCaller::TGuiCaller(QWidget* window, QProgressBar* bar) : window_(window), bar_(bar) {
    ShowWarning = [this](const std::string& text) {
        QMessageBox::warning(window_, QStringLiteral("Mivelo"), ToQString(text));
    };
    ShowInformation = [this](const std::string& text) {
        QMessageBox::information(window_, QStringLiteral("Mivelo"), ToQString(text));
    };
    AskYesNo = [this](const std::string& text) {
        return QMessageBox::warning(window_, QStringLiteral("Mivelo"), ToQString(text),
                                    QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    ShowErrorBox = [this](const std::string& text) {
        QMessageBox::critical(window_, QStringLiteral("Mivelo"), ToQString(text));
    };
}

void TGuiCaller::ProgressBar(int position) {
    if (bar_) bar_->setValue(position);
}

void TGuiCaller::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TGuiCaller::Warning(const std::string& text) {
    ShowWarning(text);
}

void TGuiCaller::Information(const std::string& text) {
    ShowInformation(text);
}

bool TGuiCaller::Ask(TQuestion, const std::string& text) {
    return AskYesNo(text);
}

void TGuiCaller::ShowError(const std::string& text) {
    ShowErrorBox(text);
}

} // namespace mivelo
