/*
 * Sets up the window titles, about box texts and tooltip timing, and holds back early errors until
 * they can be shown in the user's language. StartupTexts fills in the built-in texts first, so
 * that a language file loaded afterwards can replace them; StartupFixedTexts follows that load.
 * TStartupErrors collects exceptions in Run and hands their texts to a callback in ShowAll.
 */
#include "main/Startup.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProxyStyle>

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "base/Texts.h"
#include "dialogs/AboutDialog.h"
#include "main/FormMain.h"
#include "platform/QtText.h"
#include "platform/QtTranslation.h"

namespace mivelo {

namespace {

constexpr int HintPause = 300;
constexpr int HintHidePause = 15000;

const char* const DescriptionLines[] = {
    "Mivelo can clean up, trim, amplify and fade-in/out your MP3s.",
    "",
    "Cleaning is useful on most MP3s and reduces the file size. Trimming is useful on files that "
    "contain unwanted noises or sounds. Amplifying is useful on low volume MP3s.",
    "",
    "Mivelo works precisely on MPEG frame boundaries. For more information, check out the URLs "
    "below. And feel free to e-mail me (English only please!).",
};

const char* const DisclaimerLines[] = {
    "本软件及其附带文件按“原样”提供，不附带任何明示或暗示的担保，包括但不限于适销性和特定用途"
    "适用性的担保。",
    "",
    "在任何情况下，作者均不对因使用或无法使用本产品而造成的任何损失负责，包括数据丢失、文件损坏"
    "和任何附带或间接的损害。",
};

// The array size is deduced, so lines can be added to a table without a count to update; an empty
// entry becomes a blank line.
template <size_t N> QString Lines(const char* const (&lines)[N]) {
    QStringList list;
    for (const char* line : lines) list << QString::fromUtf8(line);
    return list.join(QLatin1Char('\n'));
}

// The hint pause of every control comes from the style.
class THintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only the wake-up delay is replaced; every other hint goes on to the underlying style.
        if (hint == SH_ToolTip_WakeUpDelay) return HintPause;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QString ProductTitle() {
    return QString::fromLatin1(ProductName) + QLatin1Char(' ') +
           QString::fromLatin1(ProductVersion);
}

} // namespace

QString MainWindowCaption(const TMessageTable& messages) {
    return ToQString(messages.Format(TText::MainCaption, {ToUtf8(ProductTitle())}));
}

void InstallHintTiming() {
    QApplication::setStyle(new THintStyle); // the application owns its style
}

void SetHintDuration(QWidget& form) {
    form.setToolTipDuration(HintHidePause);
    // The duration is not inherited by child widgets, so each existing one is set; widgets created
    // after this call keep their default.
    for (QWidget* w : form.findChildren<QWidget*>()) w->setToolTipDuration(HintHidePause);
}

void StartupTexts(TFormMain& formMain, TFormAbout& formAbout) {
    // A default-constructed table holds the built-in texts.
    formMain.setWindowTitle(MainWindowCaption(TMessageTable()));
    // Set, and empty: the desktop would append the program's name to every
    // title, which already names it ("Mivelo 2.13 — Mivelo", "M...lo").
    QApplication::setApplicationDisplayName(QString());
    // Qt's own buttons and dialogs in the built-in texts' Chinese until a
    // language file says otherwise.
    UseQtTranslation("");
    formAbout.MemoDescription->setPlainText(Lines(DescriptionLines));
    formAbout.MemoDisclaimer->setPlainText(Lines(DisclaimerLines));
    formAbout.SetProduct(QString::fromLatin1(ProductName), QString::fromLatin1(ProductVersion));
    // Before a language file replaces it.
    formAbout.LabelSoftType->setText(QString::fromUtf8(BuiltInText(TText::AboutCredit)));
    SetHintDuration(formMain);
    SetHintDuration(formAbout);
}

void TStartupErrors::Run(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
        // The exception itself is kept, not its text, because the message table to word it with
        // comes only with ShowAll. Anything not derived from std::exception passes through to the
        // caller.
        errors_.push_back(std::current_exception());
    }
}

void TStartupErrors::ShowAll(const TMessageTable& messages,
                             const std::function<void(const std::string&)>& show) {
    std::vector<std::exception_ptr> errors;
    // Emptied before show runs, so an error that Run keeps meanwhile waits for the next ShowAll
    // and does not disturb this loop.
    errors.swap(errors_);
    for (const std::exception_ptr& error : errors) {
        try {
            // Rethrowing is the way to get from an exception_ptr back to the object that UserText
            // needs.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            show(UserText(e, messages));
        }
    }
}

void StartupFixedTexts(TFormAbout& formAbout) {
    formAbout.PanelTitle->setText(ProductTitle());
}

} // namespace mivelo
