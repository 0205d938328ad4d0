/*
 * Builds the About window: a title, read-only texts on three tabs, a web link, a mail link and a
 * close button. The constructor creates and places everything and fills in default addresses; the
 * three setters replace the texts afterwards. SetProduct appends to the mail URL held at that
 * moment, so it has to follow SetEMail, and a second call would append the name and version again.
 */
#include "dialogs/AboutDialog.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "base/MessageTable.h"
#include "controls/ControlTag.h"
#include "controls/UrlLabel.h"

namespace mivelo {

namespace {

const char* const DescriptionText =
    "Mivelo 无损编辑 MPEG 音频文件 (MP3、MP2 等)：按整帧剪裁开头和结尾，"
    "自动检测首尾的静音，清除文件中不属于音频帧的数据，调整 Layer III 文件的音量，"
    "淡入淡出，在首尾添加静音，并按 CUE 表分割文件。\n\n"
    "所有编辑都不经过解码和重新编码，因此音质不会有任何损失。";

const char* const DisclaimerText =
    "本软件按“原样”提供，不附带任何明示或暗示的担保，包括但不限于适销性和"
    "特定用途适用性的担保。\n\n"
    "在任何情况下，作者均不对因使用或无法使用本软件而造成的任何损失负责，"
    "包括数据丢失或文件损坏。\n\n"
    "保存在原文件上的编辑无法撤消。编辑重要的文件之前，请先备份。";

// The keys of the main window.
const char* const KeysText =
    "空格：从播放位置播放 / 停止 (单击电平条设置播放位置)\n"
    "Ctrl+B：起始剪裁点设在播放位置的帧\n"
    "Ctrl+E：结束剪裁点设在播放位置的帧之后\n"
    "Ctrl+Z：撤销；Ctrl+Shift+Z 或 Ctrl+Y：重做\n"
    "[ 和 ]：预览起始 / 结束部分 (Shift：1 秒；Ctrl：音量 +12dB)\n"
    "F5：结束点移到起始点；Shift+F5 / Shift+F6：导出 / 导入设置\n"
    "F10：选项；Shift+F12：写出英文语言模板\n"
    "Ctrl+T：标签开 / 关；Ctrl+G：写 CUE 表；Ctrl+U：按 CUE 表分割\n"
    "Ctrl+L：显示 / 隐藏电平条；Ctrl+滚轮或 + / −：缩放；滚轮：滚动；双击：整个文件\n"
    "Esc：停止 / 关闭文件 / 退出";
// Ends in an open subject, which SetProduct completes by appending the program's name and version.
const char* const DefaultEMail = "mailto:info@mivelo.example.org?subject=";

// The memos are for reading only: no caret, no focus, the arrow cursor and
// the background of a menu.
// A text box that shows whole lines only: a line cut at its lower edge
// reads as the end of the text, so the room below the last whole line is
// left blank instead.
class TWholeLinesMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // The new margin may resize the viewport and bring another resize event. The margin is worked
    // out from the height of the whole widget, which margins don't change, so the second pass
    // gives the same value and the chain ends.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        FitToWholeLines();
    }
    // A new font changes the line height without any resize, so the fit is worked out again, after
    // the base class has passed the font to the document.
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange) FitToWholeLines();
    }

private:
    // Prefers the height of a line as laid out, since a fallback font for Chinese text can make it
    // differ from the widget's own font metrics. Before any layout exists the metrics have to do.
    // The result is at least 1 because FitToWholeLines divides by it.
    int LineHeight() const {
        const QTextLayout* layout = document()->firstBlock().layout();
        if (layout && layout->lineCount() > 0)
            return std::max(1, qCeil(layout->lineAt(0).height()));
        return std::max(1, fontMetrics().height());
    }
    // With a height of 100, a frame of 1, a document margin of 4 and lines of 15, room is 98, six
    // lines fit into the remaining 94, and the 4 pixels left over become the bottom margin. A box
    // too low for one line still counts one, and the negative rest is clamped to 0.
    void FitToWholeLines() {
        const int room = height() - 2 * frameWidth();
        const int top = qRound(document()->documentMargin());
        const int line = LineHeight();
        const int lines = std::max(1, (room - top) / line);
        setViewportMargins(0, 0, 0, std::max(0, room - top - lines * line));
    }
};

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const char* text) {
    auto* memo = Named(new TWholeLinesMemo(parent), name);
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    // The viewport is the widget under the mouse, so the cursor is set there and not on the memo.
    memo->viewport()->setCursor(Qt::ArrowCursor);
    // Has to come after setReadOnly, which sets these flags itself and would allow selecting text
    // with the mouse again.
    memo->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    memo->setPalette(palette);
    memo->setPlainText(QString::fromUtf8(text));
    return memo;
}

} // namespace

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The widgets below are placed by absolute coordinates that assume this size, so the user
    // can't resize the window.
    setFixedSize(ClientWidth, ClientHeight);
    QFont f(QStringLiteral("宋体"));
    // Where SimSun is missing, the desktop's sans serif face (with its CJK
    // fallback), not a serif one for the Latin title and links.
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Sans Serif")});
    f.setPointSize(12);
    setFont(f);

    PanelTitle = Named(new QLabel(this), "PanelTitle", TagValue);
    PanelTitle->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelTitle->setAlignment(Qt::AlignCenter);
    // Only the size and weight are its own: the face is the dialog's, which
    // a language file may change.
    QFont titleFont;
    titleFont.setPointSize(13);
    titleFont.setBold(true);
    PanelTitle->setFont(titleFont);
    PanelTitle->setGeometry((ClientWidth - 225) / 2, 8, 225, 22);

    LabelSoftType = Named(new QLabel(this), "LabelSoftType", TagValue);
    LabelSoftType->setAlignment(Qt::AlignCenter);
    LabelSoftType->setGeometry(8, 34, ClientWidth - 16, 20);

    PageControl = Named(new QTabWidget(this), "PageControl");
    PageControl->setGeometry(8, 58, ClientWidth - 16, 126);
    // The pages are created without a parent; addTab below hands them to the tab widget, which
    // deletes them with itself.
    TabSheetDescription = Named(new QWidget, "TabSheetDescription");
    MemoDescription = MakeMemo(TabSheetDescription, "MemoDescription", DescriptionText);
    MemoDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TabSheetDisclaimer = Named(new QWidget, "TabSheetDisclaimer");
    MemoDisclaimer = MakeMemo(TabSheetDisclaimer, "MemoDisclaimer", DisclaimerText);
    MemoDisclaimer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TabSheetKeys = Named(new QWidget, "TabSheetKeys");
    MemoKeys = MakeMemo(TabSheetKeys, "MemoKeys", KeysText);
    MemoKeys->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each line of the key list stays on one line; a long one is reached by scrolling sideways.
    MemoKeys->setLineWrapMode(QPlainTextEdit::NoWrap);
    PageControl->addTab(TabSheetDescription, QStringLiteral("描述"));
    PageControl->addTab(TabSheetDisclaimer, QStringLiteral("声明"));
    PageControl->addTab(TabSheetKeys, QStringLiteral("按键"));
    // Each memo was created as a child of its page, so parentWidget() is the page the layout
    // belongs to.
    for (QPlainTextEdit* memo : {MemoDescription, MemoDisclaimer, MemoKeys}) {
        auto* layout = new QVBoxLayout(memo->parentWidget());
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(memo);
    }

    // A caption spans 8 to 64, which leaves a gap of 4 before the links at 68; those end 8 short
    // of the right edge.
    auto makeCaption = [this](const char* name, const char* text, int top) {
        auto* label = Named(new QLabel(QString::fromUtf8(text), this), name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(8, top, 56, 22);
        return label;
    };
    LabelMainURL = makeCaption("LabelMainURL", "网页:", 188);
    LabelEMail = makeCaption("LabelEMail", "邮箱:", 212);
    UrlLabelMainURL = Named(new TUrlLabel(this), "UrlLabelMainURL", TagValue);
    UrlLabelMainURL->setGeometry(68, 188, ClientWidth - 76, 22);
    Url_email = Named(new TUrlLabel(this), "Url_email", TagValue);
    Url_email->setGeometry(68, 212, ClientWidth - 76, 22);
    // The defaults go through the public setters, so link and caption agree and SetProduct finds a
    // mail URL to append to.
    SetHomePage(QString::fromLatin1(DefaultWebSiteBase));
    SetEMail(QString::fromLatin1(DefaultEMail));

    ButtonOK = Named(new QPushButton(QStringLiteral("关闭(&C)"), this), "ButtonOK");
    ButtonOK->setGeometry(ClientWidth - 8 - 90, 238, 90, 27);
    ButtonOK->setDefault(true);
    // Esc rejects the dialog as the cancel button would.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormAbout::SetProduct(const QString& name, const QString& version) {
    PanelTitle->setText(name + ' ' + version);
    Url_email->SetURL(Url_email->URL() + name + ' ' + version);
}

void TFormAbout::SetHomePage(const QString& url) {
    UrlLabelMainURL->SetURL(url);
    UrlLabelMainURL->setText(url);
}

void TFormAbout::SetEMail(const QString& mailto) {
    Url_email->SetURL(mailto);
    // The caption is the bare address.
    QString address = mailto;
    // The 7 is the length of "mailto:". A string without that prefix is kept whole, and one
    // without a question mark is shown to its end.
    if (address.startsWith(QLatin1String("mailto:"))) address.remove(0, 7);
    Url_email->setText(address.section(QLatin1Char('?'), 0, 0));
}

} // namespace mivelo
