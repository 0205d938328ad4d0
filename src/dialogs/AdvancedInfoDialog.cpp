/*
 * Builds a fixed-size window of five tab pages and fills it with the results of one file analysis.
 * The constructor makes the widgets once and keeps them in members; ShowFileInfo later overwrites
 * only their contents, so it can be called again for another file. The figures arrive as
 * ready-made texts and nothing is calculated here. Both tag pages come from MakeTagPage, which
 * hands its edits back in a TTagEdits for ShowTag to fill.
 */
#include "dialogs/AdvancedInfoDialog.h"

#include <string>
#include <vector>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/ControlTag.h"
#include "platform/QtText.h"
#include "session/FileInfo.h"

namespace mivelo {

namespace {

// Replaces the list's contents. Clearing first keeps the lines of the file shown before from
// staying above the new ones; an empty vector leaves the list empty.
void Fill(QListWidget* list, const std::vector<std::string>& lines) {
    list->clear();
    for (const std::string& line : lines) list->addItem(ToQString(line));
}

QLabel* WrappedLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = Named(new QLabel(QString::fromUtf8(text), parent), name);
    label->setWordWrap(true);
    return label;
}

} // namespace

TFormAdvancedInfo::TFormAdvancedInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAdvancedInfo"));
    setWindowTitle(QStringLiteral("高级信息"));
    // A fixed frame with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The window cannot be resized, so the tab control and the button are placed by plain
    // arithmetic: the tabs take 380 - 16 = 364 by 300 - 56 = 244 pixels from (8, 8) and end at y =
    // 252, above the button at y = 260.
    setFixedSize(ClientWidth, ClientHeight);

    PageControlInfo = Named(new QTabWidget(this), "PageControlInfo");
    PageControlInfo->setGeometry(8, 8, ClientWidth - 16, ClientHeight - 56);

    // Frames: caption and value pairs.
    TabSheetFrames = Named(new QWidget, "TabSheetFrames");
    {
        auto* grid = new QGridLayout(TabSheetFrames);
        grid->setColumnStretch(1, 1);
        grid->setHorizontalSpacing(12);
        int row = 0;
        // Adds one caption and value row and moves row on, so the order of the calls is the order
        // on the page. The labels start without a parent and get TabSheetFrames when the grid
        // takes them in. The value label carries TagValue, the caption does not.
        auto pair = [&](const char* captionName, const char* caption, const char* valueName,
                        const char* initial) {
            auto* text = Named(new QLabel(QString::fromUtf8(caption)), captionName);
            auto* value = Named(new QLabel(QString::fromUtf8(initial)), valueName, TagValue);
            grid->addWidget(text, row, 0);
            grid->addWidget(value, row, 1);
            ++row;
            return value;
        };
        LabelNumberAverageBitrate =
            pair("LabelTextAverageBitrate", "平均比特率:", "LabelNumberAverageBitrate", "0");
        LabelNumberFH = pair("LabelTextNumberFH", "帧数:", "LabelNumberFH", "0");
        LabelMemoryUsage = pair("LabelTextMemoryUsage", "帧内存使用:", "LabelMemoryUsage", "0");
        LabelNumberMissingFH =
            pair("LabelTextNumberMissingFH", "丢失的帧数:", "LabelNumberMissingFH", "0");
        LabelFirstFrameInvalid =
            pair("LabelTextFirstFrameInvalid", "第一帧无效:", "LabelFirstFrameInvalid", "否");
        LabelFirstFrameMissing =
            pair("LabelTextFirstFrameMissing", "第一帧丢失:", "LabelFirstFrameMissing", "否");
        LabelLastFrameIncomplete = pair("LabelTextLastFrameIncomplete",
                                        "最后一帧不完全:", "LabelLastFrameIncomplete", "否");
        LabelWAVembedded =
            pair("LabelTextWAVembedded", "WAV-内嵌 mp3 文件:", "LabelWAVembedded", "否");
        // After eight pairs row is 8: an empty ninth row that takes the spare height, so the pairs
        // stay together at the top.
        grid->setRowStretch(row, 1);
    }

    TabSheetMisc = Named(new QWidget, "TabSheetMisc");
    {
        auto* layout = new QVBoxLayout(TabSheetMisc);
        LabelErrors1 =
            WrappedLabel(TabSheetMisc, "LabelErrors1",
                         "当一个 mp3 文件内所有的帧带有相同设置的标记时，有时会出现不一致性。");
        LabelErrors2 = WrappedLabel(TabSheetMisc, "LabelErrors2", "这里是有以上情况的列表:");
        ListBoxInconsistent = Named(new QListWidget(TabSheetMisc), "ListBoxInconsistent");
        layout->addWidget(LabelErrors1);
        layout->addWidget(LabelErrors2);
        layout->addWidget(ListBoxInconsistent, 1);
    }

    // Must run before any ShowFileInfo: ShowTag writes through the pointers that these calls put
    // into ID3v1 and ID3v2.
    TabSheetID3v1 = MakeTagPage("TabSheetID3v1", "ID3v1", ID3v1);
    TabSheetID3v2 = MakeTagPage("TabSheetID3v2", "ID3v2", ID3v2);

    TabSheetMissingFH = Named(new QWidget, "TabSheetMissingFH");
    {
        auto* layout = new QVBoxLayout(TabSheetMissingFH);
        LabelMissingFH = WrappedLabel(
            TabSheetMissingFH, "LabelMissingFH",
            "缺少帧头部通常是文件损坏的一个征兆。请使用一个 MP3 播放器仔细聆听下列位置，"
            "您可能会听到“滴答”或“砰呯”的声音。");
        ListBoxMissingFH = Named(new QListWidget(TabSheetMissingFH), "ListBoxMissingFH");
        layout->addWidget(LabelMissingFH);
        layout->addWidget(ListBoxMissingFH, 1);
    }

    // The pages were made without a parent; addTab hands them to the tab control, which then owns
    // them. The order of the calls is the order of the tabs.
    PageControlInfo->addTab(TabSheetFrames, QStringLiteral("帧"));
    PageControlInfo->addTab(TabSheetMisc, QStringLiteral("错误"));
    PageControlInfo->addTab(TabSheetID3v1, QStringLiteral("ID3v1"));
    PageControlInfo->addTab(TabSheetID3v2, QStringLiteral("ID3v2"));
    PageControlInfo->addTab(TabSheetMissingFH, QStringLiteral("缺少帧头部"));

    ButtonOk = Named(new QPushButton(QStringLiteral("关闭(&C)"), this), "ButtonOk");
    ButtonOk->setGeometry(ClientWidth - 8 - 90, ClientHeight - 40, 90, 30);
    ButtonOk->setDefault(true);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Serves both tag formats: the suffix keeps the object names of the two pages apart, and the six
// edits go back through the reference. The page is returned without a parent, for addTab to take
// over.
QWidget* TFormAdvancedInfo::MakeTagPage(const char* pageName, const char* suffix,
                                        TTagEdits& edits) {
    auto* page = Named(new QWidget, pageName);
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto field = [&](const char* role, const char* caption) {
        // The role "Title" with the suffix "ID3v1" gives "TitleID3v1", hence "LabelTitleID3v1" and
        // "EditTitleID3v1".
        const QString name = QStringLiteral("%1%2").arg(QLatin1String(role), QLatin1String(suffix));
        auto* label = new QLabel(QString::fromUtf8(caption), page);
        label->setObjectName(QStringLiteral("Label") + name);
        SetTag(label, 0);
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QStringLiteral("Edit") + name);
        SetTag(edit, 0);
        // Read like labels: no border, the button face behind them.
        edit->setReadOnly(true);
        edit->setFrame(false);
        QPalette palette = edit->palette();
        // All three colour groups are set because ShowTag may disable the edits, and a disabled
        // edit takes its background from the Disabled group.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
        edit->setPalette(palette);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
        return edit;
    };
    edits.Title = field("Title", "标题:");
    edits.Artist = field("Artist", "艺人:");
    edits.Album = field("Album", "专辑:");
    edits.Year = field("Year", "年份:");
    edits.Genre = field("Genre", "流派:");
    edits.Comment = field("Comment", "注释:");
    grid->setRowStretch(row, 1);
    return page;
}

// Pairs the six edits with the texts of the tag and treats them alike; a new tag field needs an
// entry here as well as in MakeTagPage.
void TFormAdvancedInfo::ShowTag(const TTagEdits& edits, const TTagTexts& tag) {
    const std::pair<QLineEdit*, const std::string*> fields[] = {
        {edits.Title, &tag.Title}, {edits.Artist, &tag.Artist}, {edits.Album, &tag.Album},
        {edits.Year, &tag.Year},   {edits.Genre, &tag.Genre},   {edits.Comment, &tag.Comment}};
    for (const auto& [edit, text] : fields) {
        edit->setEnabled(tag.Enabled);
        edit->setText(ToQString(*text));
        // setText leaves the cursor at the end, which would scroll a long text to its tail;
        // position 0 shows its beginning.
        edit->setCursorPosition(0);
    }
}

// Sets all eight value labels, both lists and both tag pages, so nothing of the file shown before
// remains.
void TFormAdvancedInfo::ShowFileInfo(const TFileInfo& info) {
    LabelFirstFrameMissing->setText(ToQString(info.FirstFrameMissing));
    LabelFirstFrameInvalid->setText(ToQString(info.FirstFrameInvalid));
    LabelLastFrameIncomplete->setText(ToQString(info.LastFrameIncomplete));
    LabelNumberMissingFH->setText(ToQString(info.MissingHeaderCount));
    LabelNumberAverageBitrate->setText(ToQString(info.AverageBitrate));
    LabelNumberFH->setText(ToQString(info.HeaderCount));
    LabelMemoryUsage->setText(ToQString(info.MemoryUsage));
    LabelWAVembedded->setText(ToQString(info.WavEmbedded));
    Fill(ListBoxInconsistent, info.Inconsistencies);
    ShowTag(ID3v1, info.ID3v1);
    ShowTag(ID3v2, info.ID3v2);
    Fill(ListBoxMissingFH, info.MissingHeaders);
}

} // namespace mivelo
