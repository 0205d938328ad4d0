/*
 * Builds the main window from controls at fixed pixel positions and switches them between the
 * states with and without an open file. The constructor makes the menu, the groups, the progress
 * bar, the level strip and the status labels, and FitWindow then sizes the window round them. Tags
 * given at creation tell SetFileControlsState which controls need a Layer III file and which just
 * an open one. Showing the level strip moves the lower groups down and lets the window grow;
 * LayOutStrip then places them anew after a resize. Dropped files are passed on as a signal, and
 * file details come in ready as texts.
 */
#include "main/FormMain.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "base/MessageTable.h"
#include "controls/ControlTag.h"
#include "controls/FrameSpin.h"
#include "controls/LevelStrip.h"
#include "controls/TimeSpin.h"
#include "dialogs/AdvancedInfoDialog.h"
#include "edit/GainPlan.h"
#include "platform/QtText.h"
#include "session/FileInfo.h"

namespace mivelo {

namespace {

const QColor Black(0, 0, 0);
const QColor Grey(128, 128, 128);
const QColor Red(255, 0, 0);
const QColor WarningColor(190, 90, 0);

// The same colour in every state: the volume panels show grey and black by
// their own rule, not by the style's disabled colour.
void SetTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    // Starts from the widget's own palette, so that the roles other than the given one keep their
    // colours.
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, color);
    widget->setPalette(palette);
}

// Information fields: read-only, the window colour behind them.
QLineEdit* InfoEdit(QWidget* parent, const char* name, int left, int top, int width) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    // A click can still select text for copying, while the Tab key passes these fields by.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setGeometry(left, top, width, 20);
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    edit->setPalette(palette);
    return edit;
}

// The width of each of the trim page control's two tabs.
constexpr int TrimTabWidth = 72;

// What a caption keeps clear before the box beside it: a text that would
// run up to the box does not fit and is set smaller.
constexpr int CaptionGap = 3;

// The right margin takes its pixels from the given width: a caption 44 wide has 41 left for its
// text.
QLabel* Caption(QWidget* parent, const char* name, const char* text, int left, int top, int width) {
    auto* label = Named(new QLabel(QString::fromUtf8(text), parent), name);
    label->setGeometry(left, top, width, 20);
    label->setContentsMargins(0, 0, CaptionGap, 0);
    return label;
}

// The panel gets no geometry here; the caller has to place it.
QLabel* Panel(QWidget* parent, const char* name, const char* text, int tag) {
    auto* panel = Named(new QLabel(QString::fromUtf8(text), parent), name, tag);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    return panel;
}

// Without a focus policy a click on the button leaves the keyboard focus where it was, for example
// in a trim control.
QToolButton* SpeedButton(QWidget* parent, const char* name, int tag, const char* hint) {
    auto* button = Named(new QToolButton(parent), name, tag);
    button->setToolTip(QString::fromUtf8(hint));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------
// TFadeImage

TFadeImage::TFadeImage(QWidget* parent, bool fadeOut, const QColor& color) : QLabel(parent) {
    // The four curves are painted once into a pixmap, and the label repaints from that. The
    // transparent ground leaves just the lines visible, so two of these pictures can lie on top of
    // each other.
    QPixmap picture(ImageWidth, ImageHeight);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    // How far into the band's width the level reaches full volume: at once,
    // after a quarter, after a half, at the end.
    const double rise[] = {0.0, 0.25, 0.55, 1.0};
    const double w = ImageWidth - 2;
    // Each band is BandHeight high and keeps 2.5 pixels clear above and below its curve. Band 0 is
    // a flat line at full level; the others start at the bottom left, reach the top at reach and
    // run on flat. In band 3 reach equals 1 + w, so the flat part has no length.
    for (int band = 0; band < 4; ++band) {
        const double top = band * BandHeight + 2.5;
        const double bottom = band * BandHeight + BandHeight - 2.5;
        QPainterPath path;
        const double reach = 1 + rise[band] * w;
        if (band == 0) {
            path.moveTo(1, top);
            path.lineTo(1 + w, top);
        } else {
            path.moveTo(1, bottom);
            // The control point has the height of the end point, so the curve arrives level and
            // joins the flat line without a corner.
            path.quadTo(1 + rise[band] * w * 0.3, top, reach, top);
            path.lineTo(1 + w, top);
        }
        // A fade-out is the fade-in mirrored, x becoming ImageWidth - x. Since w is ImageWidth -
        // 2, the ends 1 and ImageWidth - 1 change places and the margins stay equal.
        if (fadeOut) path = QTransform(-1, 0, 0, 1, ImageWidth, 0).map(path);
        painter.drawPath(path);
    }
    // The painter has to let go of the pixmap before the label takes it.
    painter.end();
    setPixmap(picture);
    setFixedSize(ImageWidth, ImageHeight);
}

void TFadeImage::mousePressEvent(QMouseEvent* event) {
    // The height is counted from the picture's own top; CreateFadeGroup's connection turns it into
    // a slider position.
    emit MouseDownAt(event->position().toPoint().y());
    QLabel::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// TFormMain

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent), noFileOpenText_(ToQString(TMessageTable().String(NoFileOpen))) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Mivelo"));
    // A fixed border with the system menu and the minimize button; the
    // level strip, shown, adds the maximize button and a sizing border.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    CreateMenu();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    CreateInfoGroup(client);
    CreateTrimGroup(client);
    CreateVolumeGroup(client);
    GroupBoxFadeIn = CreateFadeGroup(client, false, 258);
    GroupBoxFadeOut = CreateFadeGroup(client, true, 314);

    ProgressBar = Named(new QProgressBar(client), "ProgressBar");
    ProgressBar->setRange(0, ProgressRange);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(4, 345, 364, 12);

    // Hidden until the program shows it: the window keeps its designed size.
    LevelStrip = new TLevelStrip(client);
    LevelStrip->setGeometry(4, StripTop, 364, TLevelStrip::StripHeight);
    LevelStrip->hide();

    // The proof of the last save, under everything else; a click shows it whole.
    LabelSaveProof = Named(new TClickLabel(this), "LabelSaveProof", TagValue);
    // Plain text keeps characters such as < and & in a message from being read as markup.
    LabelSaveProof->setTextFormat(Qt::PlainText);
    LabelSaveProof->setContentsMargins(4, 0, 4, 0);
    // In its place while the begin point cuts frames the first kept one
    // borrows from; a click moves the begin point to a clean cut.
    LabelBorrowWarning = Named(new TClickLabel(this), "LabelBorrowWarning", TagValue);
    LabelBorrowWarning->setTextFormat(Qt::PlainText);
    LabelBorrowWarning->setContentsMargins(4, 0, 4, 0);
    LabelBorrowWarning->hide();
    statusBar()->setSizeGripEnabled(false);
    // Both labels have the same stretch and serve the same place in turn: ShowBorrowWarning hides
    // one when it shows the other.
    statusBar()->addWidget(LabelSaveProof, 1);
    statusBar()->addWidget(LabelBorrowWarning, 1);
    connect(LabelSaveProof, &TClickLabel::Clicked, this, &TFormMain::SaveProofClicked);
    connect(LabelBorrowWarning, &TClickLabel::Clicked, this, &TFormMain::BorrowWarningClicked);

    FitWindow();
    setAcceptDrops(true);
}

// Uses the size hint because the bar may not have been laid out yet when FitWindow first runs, in
// the constructor. A bar without actions adds nothing to the height.
int TFormMain::MenuBarHeight() const {
    const QMenuBar* bar = menuBar();
    return bar->actions().isEmpty() ? 0 : bar->sizeHint().height();
}

// The client area's size without any growth by the user. FitWindow takes it as the fixed or the
// smallest size, and LayOutStrip measures the extra space against it.
QSize TFormMain::DesignedClientSize() const {
    return {ClientWidth, ClientHeight + (levelStripShown_ ? StripShift : 0)};
}

// Has two modes: without the strip the window is fixed at its designed size, with it that size is
// just the minimum. Must run after levelStripShown_ or the menu bar's height has changed, since
// both enter the sums.
void TFormMain::FitWindow() {
    const QSize client = DesignedClientSize();
    const int frame = MenuBarHeight() + statusBar()->sizeHint().height();
    if (!levelStripShown_) {
        centralWidget()->setFixedSize(client);
        setFixedSize(client.width(), client.height() + frame);
        LayOutStrip();
        return;
    }
    centralWidget()->setMinimumSize(client);
    // Lifts the maximum that setFixedSize left behind in the other mode; without this, and the
    // same for the window below, neither could grow.
    centralWidget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(client.width(), client.height() + frame);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Width and height are raised separately, so a window the user has already made larger in one
    // direction keeps that size.
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(std::max(width(), minimumWidth()), std::max(height(), minimumHeight()));
    // Called directly because a window whose size did not change gets no resize event, while the
    // strip's state may have changed.
    LayOutStrip();
}

void TFormMain::LayOutStrip() {
    // The strip is created after the three lower groups and the progress bar, so once it exists,
    // everything moved below exists as well.
    if (!LevelStrip) return; // still being built
    const QSize designed = DesignedClientSize();
    const QSize client = centralWidget()->size();
    const int extraWidth = levelStripShown_ ? std::max(0, client.width() - designed.width()) : 0;
    const int extraHeight = levelStripShown_ ? std::max(0, client.height() - designed.height()) : 0;
    // The strip takes up all the extra space. In a window 40 pixels wider and 30 higher than
    // designed it is 404 wide and 30 higher than StripHeight, and the groups below it move down by
    // StripShift + 30.
    LevelStrip->setGeometry(4, StripTop, 364 + extraWidth, TLevelStrip::StripHeight + extraHeight);
    const int shift = levelStripShown_ ? StripShift + extraHeight : 0;
    // Positions are worked out from the designed tops, not from the present ones, so repeated
    // calls do not add up. 228 and 345 repeat the values used where these controls are created and
    // must be changed together with them.
    GroupBoxVolume->move(GroupBoxVolume->x(), 228 + shift);
    GroupBoxFadeIn->move(GroupBoxFadeIn->x(), 228 + shift);
    GroupBoxFadeOut->move(GroupBoxFadeOut->x(), 228 + shift);
    ProgressBar->move(ProgressBar->x(), 345 + shift);
}

// The controls in the client area are placed by hand and belong to no layout, so a new window size
// reaches them through this call.
void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayOutStrip();
}

// The status bar shows the summary, cut at its end to fit the designed width; the full report is
// in the tool tip. Green stands for a lossless save, red for any other.
void TFormMain::ShowSaveProof(const QString& summary, const QString& report, bool lossless) {
    LabelSaveProof->setText(
        LabelSaveProof->fontMetrics().elidedText(summary, Qt::ElideRight, ClientWidth - 12));
    LabelSaveProof->setToolTip(report);
    QPalette palette = LabelSaveProof->palette();
    palette.setColor(QPalette::WindowText, lossless ? QColor(0, 110, 0) : QColor(200, 0, 0));
    LabelSaveProof->setPalette(palette);
    // Takes back the hand cursor that a clickable ShowStatusLine may have left.
    LabelSaveProof->setCursor(Qt::ArrowCursor);
}

// Shares the label with ShowSaveProof, so each replaces what the other showed. Text that is too
// long is cut in the middle, which keeps both its beginning and its end readable.
void TFormMain::ShowStatusLine(const QString& text, bool clickable) {
    LabelSaveProof->setText(
        LabelSaveProof->fontMetrics().elidedText(text, Qt::ElideMiddle, ClientWidth - 12));
    LabelSaveProof->setToolTip(text);
    // An empty palette drops the green or red of an earlier save proof and returns to the
    // inherited colours.
    LabelSaveProof->setPalette(QPalette());
    LabelSaveProof->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// An empty text ends the warning and brings the save proof back; that label keeps its text while
// hidden. With warning false the text appears in the normal colour and with the arrow cursor, as a
// plain note.
void TFormMain::ShowBorrowWarning(const QString& text, bool warning) {
    QPalette palette;
    if (warning) palette.setColor(QPalette::WindowText, WarningColor);
    LabelBorrowWarning->setPalette(palette);
    LabelBorrowWarning->setCursor(warning ? Qt::PointingHandCursor : Qt::ArrowCursor);
    LabelBorrowWarning->setText(
        LabelBorrowWarning->fontMetrics().elidedText(text, Qt::ElideRight, ClientWidth - 24));
    LabelBorrowWarning->setToolTip(text);
    // The two conditions are opposites, so exactly one of the labels is left switched on.
    LabelBorrowWarning->setVisible(!text.isEmpty());
    LabelSaveProof->setVisible(text.isEmpty());
}

// Counts as a click when the left button is released inside the label; dragging off it before
// letting go cancels.
void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
    QLabel::mouseReleaseEvent(event);
}

// Asking for the present state does nothing, which spares the window the hiding and showing that a
// change of flags brings.
void TFormMain::SetLevelStripVisible(bool visible) {
    if (visible == levelStripShown_) return;
    // Set before the rest because FitWindow and the methods it calls read this field, not the
    // strip's own visibility.
    levelStripShown_ = visible;
    LevelStrip->setVisible(visible);
    statusBar()->setSizeGripEnabled(visible);
    // Only a window that can grow offers to fill the screen; a change of
    // flags hides the window, which comes back where it was.
    if (windowFlags().testFlag(Qt::WindowMaximizeButtonHint) != visible) {
        // Has to be read before the flag changes, as that hides the window. A window not yet shown
        // stays hidden.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowMaximizeButtonHint, visible);
        if (shown) show();
    }
    FitWindow();
}

namespace {

// The one local file a drop carries, or an empty text.
QString DroppedFile(const QMimeData* data) {
    // Several files at once give an empty text just as none do; there is no picking of the first.
    // A link dragged from a browser is a single URL but no local file, and is refused as well.
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here is refused while it is still over the window, before
    // anything is dropped.
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    emit FileDropped(path);
}

void TFormMain::CreateMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    // Seven top-level items share the 372 pixels of the window's width.
    bar->setStyleSheet(
        QStringLiteral("QMenuBar { spacing: 1px; } QMenuBar::item { padding: 3px 3px; }"));
    // The object name is set apart from the caption, so an item can still be found by it after its
    // caption has been translated.
    auto item = [this, bar](const char* name, const char* caption) {
        QAction* action = bar->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        // Tag 0 is even, so IsTranslatableTag counts the captions among the texts a language file
        // may replace.
        SetTag(action, 0);
        return action;
    };
    MenuOpen = item("MenuOpen", "打开(&O)");
    MenuSave = item("MenuSave", "保存(&S)");
    MenuSaveAs = item("MenuSaveAs", "另存为(&A)");
    MenuClose = item("MenuClose", "关闭(&C)");
    MenuOptions = item("MenuOptions", "选项(&P)");
    MenuAbout = item("MenuAbout", "关于(&B)");
    MenuExit = item("MenuExit", "退出(&X)");
    // The desktop's usual keys beside the menu's own letters.
    MenuOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    MenuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    MenuSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    MenuExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// Positions count from the group's corner. The rows share a right edge at 356: 52 + 304 for the
// name, 324 + 32 for the ending, 248 + 108 for the button. A wider field has to take its pixels
// from a neighbour in its row.
void TFormMain::CreateInfoGroup(QWidget* client) {
    GroupBoxInfo = Named(new QGroupBox(QStringLiteral("信息"), client), "GroupBoxInfo");
    GroupBoxInfo->setGeometry(4, 0, 364, 114);
    QWidget* g = GroupBoxInfo;
    Caption(g, "LabelName", "文件:", 8, 18, 44);
    EditName = InfoEdit(g, "EditName", 52, 18, 304);
    Caption(g, "LabelType", "类型:", 8, 40, 44);
    EditType = InfoEdit(g, "EditType", 52, 40, 304);
    Caption(g, "LabelLength", "长度:", 8, 62, 44);
    EditLength = InfoEdit(g, "EditLength", 52, 62, 56);
    Caption(g, "LabelID3", "标签:", 116, 62, 36);
    EditID3 = InfoEdit(g, "EditID3", 152, 62, 44);
    Caption(g, "LabelCRC", "CRC:", 204, 62, 34);
    EditCRC = InfoEdit(g, "EditCRC", 238, 62, 44);
    Caption(g, "LabelEnding", "结尾:", 290, 62, 34);
    EditEnding = InfoEdit(g, "EditEnding", 324, 62, 32);
    Caption(g, "LabelBitrate", "比特率:", 8, 86, 44);
    EditBitrate = InfoEdit(g, "EditBitrate", 52, 86, 190);
    ButtonAdvancedInfo =
        Named(new QPushButton(QStringLiteral("高级信息(&V)..."), g), "ButtonAdvancedInfo");
    ButtonAdvancedInfo->setGeometry(248, 83, 108, 26);
}

void TFormMain::CreateTrimGroup(QWidget* client) {
    GroupBoxTrim = Named(new QGroupBox(QStringLiteral("选择剪裁范围"), client), "GroupBoxTrim");
    GroupBoxTrim->setGeometry(4, 116, 364, 110);
    // It takes the focus when the file closes, away from the disabled controls.
    GroupBoxTrim->setFocusPolicy(Qt::ClickFocus);
    QWidget* g = GroupBoxTrim;

    PageControlTrim = Named(new QTabWidget(g), "PageControlTrim");
    PageControlTrim->setGeometry(6, 18, 208, 86);
    // Two tabs 18 pixels high, as wide as their longest words need: the rest
    // of their row holds the clean-start box.
    PageControlTrim->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { width: %1px; height: 18px; }").arg(TrimTabWidth));

    // Both pages are made without a parent; addTab further down hands them to the page control,
    // which then owns them.
    TabSheetTime = Named(new QWidget, "TabSheetTime");
    Caption(TabSheetTime, "LabelBeginS", "开始:", 6, 5, 40);
    TimeSpinBeginS = Named(new TTimeSpin(TabSheetTime), "TimeSpinBeginS");
    TimeSpinBeginS->move(48, 4);
    Caption(TabSheetTime, "LabelEndS", "结束:", 6, 31, 40);
    TimeSpinEndS = Named(new TTimeSpin(TabSheetTime), "TimeSpinEndS");
    TimeSpinEndS->move(48, 30);

    TabSheetFrame = Named(new QWidget, "TabSheetFrame");
    // The tops passed in, 4 and 30, are those of the time page's controls, so the rows stay in
    // place when the tab changes.
    auto frameSpin = [this](const char* name, int top) {
        auto* spin = Named(new TFrameSpin(TabSheetFrame), name);
        spin->setGeometry(48, top, 72, 22);
        return spin;
    };
    Caption(TabSheetFrame, "LabelBeginF", "开始:", 6, 5, 40);
    SpinEditBeginF = frameSpin("SpinEditBeginF", 4);
    Caption(TabSheetFrame, "LabelEndF", "结束:", 6, 31, 40);
    SpinEditEndF = frameSpin("SpinEditEndF", 30);
    // These two labels show values, so they are tagged after creation: Caption takes no tag, and
    // IsTranslatableTag keeps value texts out of translation.
    LabelBeginTime = Caption(TabSheetFrame, "LabelBeginTime", "", 124, 5, 76);
    SetTag(LabelBeginTime, TagValue);
    LabelEndTime = Caption(TabSheetFrame, "LabelEndTime", "", 124, 31, 76);
    SetTag(LabelEndTime, TagValue);

    PageControlTrim->addTab(TabSheetTime, QStringLiteral("时间"));
    PageControlTrim->addTab(TabSheetFrame, QStringLiteral("帧"));

    // Beside the page: the Winamp and preview buttons of each end, in the
    // rows of the begin and end controls.
#ifdef Q_OS_WIN
    const char* winampHint = "通过读取 Winamp 的播放位置更新剪裁点";
#else
    // Here the link is to any media player on the session bus.
    const char* winampHint = "通过读取媒体播放器的播放位置更新剪裁点";
#endif
    BitBtnWinAmpGetTrimBegin = SpeedButton(g, "BitBtnWinAmpGetTrimBegin", TagValue, winampHint);
    BitBtnWinAmpGetTrimEnd = SpeedButton(g, "BitBtnWinAmpGetTrimEnd", TagValue, winampHint);
    BitBtnTestBegin = SpeedButton(g, "BitBtnTestBegin", 0, "预览起始部分 (播放起始部分几秒)");
    BitBtnTestEnd = SpeedButton(g, "BitBtnTestEnd", 0, "预览结束部分 (播放结束部分几秒)");
    for (QToolButton* w : {BitBtnWinAmpGetTrimBegin, BitBtnWinAmpGetTrimEnd}) {
        w->setText(QStringLiteral("W"));
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
    }
    for (QToolButton* preview : {BitBtnTestBegin, BitBtnTestEnd}) {
        preview->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        preview->setCheckable(true);
        // Down while its preview plays: plainly so, not a faint shade.
        preview->setStyleSheet(
            QStringLiteral("QToolButton:checked { background-color: rgb(255, 200, 60);"
                           " border: 1px solid rgb(150, 100, 0); border-radius: 2px; }"));
    }
    // The page control's top, the tab bar's height and the begin control's top within its page:
    // with a bar 18 high this gives 18 + 18 + 4 = 40. The second row lies 26 lower, like the end
    // control. It is worked out after both tabs were added, as the bar's height comes from them.
    const int firstRow = 18 + PageControlTrim->tabBar()->sizeHint().height() + 4;
    BitBtnWinAmpGetTrimBegin->setGeometry(218, firstRow, 24, 24);
    BitBtnTestBegin->setGeometry(244, firstRow, 24, 24);
    BitBtnWinAmpGetTrimEnd->setGeometry(218, firstRow + 26, 24, 24);
    BitBtnTestEnd->setGeometry(244, firstRow + 26, 24, 24);

    ButtonTrimSilence = Named(new QPushButton(QStringLiteral("自动(&U)"), g), "ButtonTrimSilence");
    ButtonTrimSilence->setToolTip(QStringLiteral("检测数字静音并相应的更新剪裁控制数值"));
    ButtonTrimSilence->setGeometry(274, 18, 82, 26);
    // The labels are 20 high beside buttons of 24, so 2 pixels more centre them: firstRow + 2, and
    // firstRow + 26 + 2 for the second row.
    LabelSpaceSaved = Caption(g, "LabelSpaceSaved", "(0KB)", 274, firstRow + 2, 82);
    LabelSpaceSaved->setToolTip(QStringLiteral("保存文件需要的空间大小"));
    LabelTimeRemain = Caption(g, "LabelTimeRemain", "(00:00)", 274, firstRow + 28, 82);
    LabelTimeRemain->setToolTip(QStringLiteral("剪裁后的音轨持续时间"));
    for (QLabel* value : {LabelSpaceSaved, LabelTimeRemain}) {
        SetTag(value, TagValue);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // In the row of the page control's tabs, beside them, so that it serves
    // both pages; its box lines up with the tabs' text and it ends where the
    // page's frame begins. Layer III only: only its frames borrow from the
    // frames before them.
    CheckBoxCleanStart = Named(new QCheckBox(QStringLiteral("干净开头(&L)"), g),
                               "CheckBoxCleanStart", TagLayer3Only);
    CheckBoxCleanStart->setToolTip(
        QStringLiteral("剪掉开头时，在首帧前补几个静音帧，带上它向已剪掉的帧借用的数据"));
    // The box fills the gap between the tabs and the automatic button: 6 + 2 * 72 + 6 = 156 on the
    // left, and 274 - 156 - 2 = 116 wide. With tabs 18 high the page begins at 36, so the box
    // stands at 12 and ends there with its height of 24.
    const int tabsRight = PageControlTrim->x() + 2 * TrimTabWidth + 6;
    const int paneTop = PageControlTrim->y() + PageControlTrim->tabBar()->sizeHint().height();
    CheckBoxCleanStart->setGeometry(tabsRight, paneTop - 24, ButtonTrimSilence->x() - tabsRight - 2,
                                    24);
}

// Asks the style where the handle's centre would be at a given position, without moving the slider
// or sending its signals. The result is in the volume group's coordinates. The slider's range,
// ticks and geometry must already be set, because the answer is worked out from them.
int TFormMain::AmplificationX(int position) const {
    QStyleOptionSlider option;
    option.initFrom(TrackBarAmplification);
    option.orientation = Qt::Horizontal;
    option.minimum = TrackBarAmplification->minimum();
    option.maximum = TrackBarAmplification->maximum();
    // Both fields get the wanted position in place of the slider's current one.
    option.sliderPosition = position;
    option.sliderValue = position;
    option.tickPosition = TrackBarAmplification->tickPosition();
    option.tickInterval = TrackBarAmplification->tickInterval();
    const QRect handle = TrackBarAmplification->style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, TrackBarAmplification);
    return TrackBarAmplification->x() + handle.center().x();
}

void TFormMain::CreateVolumeGroup(QWidget* client) {
    GroupBoxVolume = Named(new QGroupBox(QStringLiteral("音量"), client), "GroupBoxVolume");
    GroupBoxVolume->setGeometry(4, 228, 250, 114);
    QWidget* g = GroupBoxVolume;

    TrackBarAmplification =
        Named(new QSlider(Qt::Horizontal, g), "TrackBarAmplification", TagLayer3Only);
    // 16 steps cover -12 to +12 dB, so one step is 1.5 dB: position 4 stands for +6 dB, and a tick
    // comes every 3 dB. The positions given to the scale labels below follow from this.
    TrackBarAmplification->setRange(-8, 8);
    TrackBarAmplification->setTickInterval(2);
    TrackBarAmplification->setTickPosition(QSlider::TicksBelow);
    TrackBarAmplification->setPageStep(2);
    TrackBarAmplification->setGeometry(6, 18, 238, 26);

    // The proposal marker sits under the bar, the scale under the marker.
    PanelVolumeNormalization = Panel(g, "PanelVolumeNormalization", "", 0);
    // Seven pixels wide and starting 3 to the left, so that its middle pixel lies under the
    // handle's centre at position 0.
    PanelVolumeNormalization->setGeometry(AmplificationX(0) - 3, 45, 7, 5);
    PanelVolumeNormalization->setStyleSheet(QStringLiteral("background: rgb(0, 128, 0);"));
    PanelVolumeNormalization->hide();

    // Centres a label under the handle's place for its position, but keeps it inside the group. In
    // a group 250 wide, left stays within 1 and 219: a handle centre at 12 would give -3 and is
    // set to 1.
    auto scale = [this, g](const char* name, const char* text, int position) {
        auto* label = Named(new QLabel(QString::fromUtf8(text), g), name, TagLayer3Value);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        constexpr int width = 30;
        const int left =
            std::clamp(AmplificationX(position) - width / 2, 1, g->width() - width - 1);
        label->setGeometry(left, 50, width, 16);
        return label;
    };
    Label_12dB = scale("Label_12dB", "-12", -8);
    Label_6dB = scale("Label_6dB", "-6", -4);
    Label0dB = scale("Label0dB", "0dB", 0);
    Label6dB = scale("Label6dB", "+6", 4);
    Label12dB = scale("Label12dB", "+12", 8);

    PanelVolume = Panel(g, "PanelVolume", "0.0dB", TagLayer3Only);
    PanelVolume->setToolTip(QStringLiteral("更改音量数值 (通过保存文件来应用更改)"));
    PanelVolume->setGeometry(8, 76, 72, 26);
    PanelVolumeMax = Panel(g, "PanelVolumeMax", "?dB", TagLayer3Only);
    PanelVolumeMax->setGeometry(86, 76, 64, 26);
    ButtonAutoVolume =
        Named(new QPushButton(QStringLiteral("自动(&T)"), g), "ButtonAutoVolume", TagLayer3Only);
    ButtonAutoVolume->setToolTip(QStringLiteral("分析音量并更新音量栏"));
    ButtonAutoVolume->setGeometry(158, 76, 84, 26);
}

// Builds both fade groups, which differ in names, texts and the direction of the pictures. It
// stores the slider and the pictures in their members itself, while the group is returned for the
// caller to store.
QGroupBox* TFormMain::CreateFadeGroup(QWidget* client, bool fadeOut, int left) {
    auto* group =
        Named(new QGroupBox(fadeOut ? QStringLiteral("淡出") : QStringLiteral("淡入"), client),
              fadeOut ? "GroupBoxFadeOut" : "GroupBoxFadeIn", TagLayer3Only);
    group->setGeometry(left, 228, 54, 114);
    group->setToolTip(fadeOut ? QStringLiteral("淡出音轨的结束部分。请选择 1. 不淡出, 2. 快速, "
                                               "3. 中等, 4. 渐渐淡出。")
                              : QStringLiteral("淡入音轨的起始部分。请选择 1. 不淡入, 2. 快速, "
                                               "3. 中等, 4. 渐渐淡入。"));
    // The Layer III tag is on the group; disabling a group box disables the slider inside it as
    // well.
    auto* bar =
        Named(new QSlider(Qt::Vertical, group), fadeOut ? "TrackBarFadeOut" : "TrackBarFadeIn");
    bar->setRange(0, 32);
    bar->setTickInterval(11);
    bar->setTickPosition(QSlider::TicksLeft);
    // Position 0, no fade, at the top, as in the pictures beside it.
    bar->setInvertedAppearance(true);
    // Turns the arrow keys and the wheel round too, so that they agree with the reversed bar.
    bar->setInvertedControls(true);
    bar->setGeometry(4, 20, 24, 88);

    auto* grey =
        Named(new TFadeImage(group, fadeOut, Grey), fadeOut ? "ImageFadeOut" : "ImageFadeIn");
    // Just this picture is connected to the slider below, so while it is hidden, a click on the
    // grey one changes no fade.
    auto* black = Named(new TFadeImage(group, fadeOut, Black),
                        fadeOut ? "ImageFadeOutBlack" : "ImageFadeInBlack");
    // The black picture lies over the grey one and is shown only when the
    // fades can be used.
    grey->move(30, 42);
    black->move(30, 42);
    black->raise();
    // The four bands select the four shapes: positions 0, 11, 22 and 32.
    connect(black, &TFadeImage::MouseDownAt, bar,
            [bar](int y) { bar->setValue(FadePositionFromY(y)); });

    if (fadeOut) {
        TrackBarFadeOut = bar;
        ImageFadeOut = grey;
        ImageFadeOutBlack = black;
    } else {
        TrackBarFadeIn = bar;
        ImageFadeIn = grey;
        ImageFadeInBlack = black;
    }
    return group;
}

void TFormMain::SetVolumePanelsColor(const QColor& color) {
    for (QLabel* panel : {PanelVolume, PanelVolumeMax})
        SetTextColor(panel, QPalette::WindowText, color);
}

// Can be called again at any time, as it sets the state afresh from its two arguments. The order
// matters: the loop also reaches the containers, which the lines after it switch on again.
void TFormMain::SetFileControlsState(bool open, bool layer3) {
    fileIsOpen_ = open;
    // Without an open file the layer3 argument has no effect.
    const bool layer3Open = open && layer3;

    // Every designed control (they all carry a tag): the Layer III-only ones
    // follow the Layer III state, the others the open state.
    for (QWidget* control : centralWidget()->findChildren<QWidget*>()) {
        // Widgets that Qt creates inside the controls, such as a tab bar, carry no tag and are
        // left to their parents.
        const QVariant tag = control->property(TagProperty);
        if (!tag.isValid()) continue;
        // Tests a single bit, so a tag that has other bits set besides is still recognised.
        const bool enabled = (tag.toInt() & TagLayer3Only) ? layer3Open : open;
        if (auto* spin = qobject_cast<TTimeSpin*>(control))
            spin->SetEnabled(enabled);
        else
            control->setEnabled(enabled);
    }

    ImageFadeInBlack->setVisible(layer3Open);
    ImageFadeOutBlack->setVisible(layer3Open);

    // The trim group and its pages stay usable to look at; the spins only
    // with a file.
    for (QWidget* w : {static_cast<QWidget*>(GroupBoxTrim), static_cast<QWidget*>(PageControlTrim),
                       TabSheetTime, TabSheetFrame})
        w->setEnabled(true);
    // Set again after the pages were enabled, since Qt passes a parent's enabled state on to its
    // children.
    TimeSpinBeginS->SetEnabled(open);
    TimeSpinEndS->SetEnabled(open);
    SpinEditBeginF->setEnabled(open);
    SpinEditEndF->setEnabled(open);

    // Menu items are actions, not widgets, so the loop above does not find them. Opening is
    // possible only while no file is open; options, about and exit are left as they are.
    MenuOpen->setEnabled(!open);
    MenuSave->setEnabled(open);
    MenuSaveAs->setEnabled(open);
    MenuClose->setEnabled(open);

    // Goes by the open state alone: with an open file that is not Layer III the panels are
    // disabled, yet their text is black.
    SetVolumePanelsColor(open ? Black : Grey);

    if (!open) {
        // Until a file has been opened the field says that none is; closing
        // a file only empties it.
        if (fileShown_)
            EditName->clear();
        else
            EditName->setText(noFileOpenText_);
        for (QLineEdit* edit : {EditType, EditLength, EditID3, EditCRC, EditBitrate}) edit->clear();
        ProgressBar->setValue(0);
        PanelVolumeNormalization->hide();
        // Away from the controls that were just disabled.
        if (GroupBoxTrim->isVisible()) GroupBoxTrim->setFocus(Qt::OtherFocusReason);
    }
}

// Replaces the text that the constructor took from a newly made message table. The field changes
// at once only while it still shows that text, so a file name, or the empty field after closing,
// is not overwritten.
void TFormMain::SetNoFileOpenText(const QString& text) {
    noFileOpenText_ = text;
    if (!fileShown_ && !fileIsOpen_) EditName->setText(text);
}

// From here on SetFileControlsState empties the field on closing instead of writing the no-file
// text; nothing in this code sets the flag back.
void TFormMain::ShowFileName(const QString& path) {
    fileShown_ = true;
    EditName->setText(QFileInfo(path).fileName());
    // setText leaves the cursor at the end, which would scroll a long name so that its beginning
    // is out of sight.
    EditName->setCursorPosition(0);
}

// Takes finished texts and formats nothing itself. It does not touch the name field, which
// ShowFileName fills.
void TFormMain::ShowFileInfo(const TFileInfo& info) {
    EditType->setText(ToQString(info.Type));
    EditID3->setText(ToQString(info.Id3));
    EditCRC->setText(ToQString(info.Crc));
    EditLength->setText(ToQString(info.Length));
    EditBitrate->setText(ToQString(info.Bitrate));
    for (QLineEdit* edit : {EditType, EditBitrate}) edit->setCursorPosition(0);
    if (!info.Ending.empty()) {
        EditEnding->setText(ToQString(info.Ending));
        // An abrupt ending is the one to notice.
        SetTextColor(EditEnding, QPalette::Text, info.EndingAbrupt ? Red : Black);
    }
    // The pointer may be null; when the dialog exists, it gets the same details, so both show the
    // same file.
    if (advancedInfo_) advancedInfo_->ShowFileInfo(info);
}

} // namespace mivelo
