/*
 * Builds the options dialog and moves the settings between the store, settings_ and the controls.
 * ShowSettings and StoreControls, the two directions, walk SettingTable and find the control of
 * each entry by its object name, so the names given in the Create functions are part of the
 * storage scheme. LoadFromRegistry fills settings_, showing the dialog copies it into the
 * controls, and OK copies the controls back and saves. The tag code page bypasses the table and
 * goes straight between its combo box and the store. Click handlers keep dependent controls
 * enabled or disabled to match.
 */
#include "dialogs/OptionsDialog.h"

#include "text/CodePage.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "controls/ControlTag.h"
#include "controls/RadioGroup.h"
#include "edit/SizeEstimate.h"
#include "platform/QtText.h"
#include "settings/SettingsStore.h"

namespace mivelo {

namespace {

// The item of a flag radio group that stands for true.
constexpr const char* TrueItemProperty = "trueItem";
// Notes stand indented under the control they explain.
constexpr int NoteIndent = 20;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The controls of one page, top to bottom.
class TPage {
public:
    // Lives on the stack of one Create function: the constructor adds the page to the tabs, the
    // calls fill it, and the destructor closes it. The widgets belong to the page and outlive this
    // helper.
    TPage(QTabWidget* tabs, const char* name, const char* caption)
        : page_(Named(new QWidget, name)), layout_(new QVBoxLayout(page_)) {
        layout_->setContentsMargins(8, 8, 8, 8);
        layout_->setSpacing(4);
        tabs->addTab(page_, Text(caption));
    }
    // The stretch has to be the last item of the layout, so it waits for the end of the Create
    // function; it takes the spare height and keeps the controls at the top.
    ~TPage() { layout_->addStretch(1); }
    TPage(const TPage&) = delete;
    TPage& operator=(const TPage&) = delete;

    QWidget* Widget() const { return page_; }
    QVBoxLayout* Layout() const { return layout_; }

    QCheckBox* Check(const char* name, const char* caption, QLayout* into = nullptr) {
        auto* box = Named(new QCheckBox(Text(caption), page_), name);
        Add(box, into);
        return box;
    }
    QLabel* Note(const char* name, const char* text) {
        auto* label = Named(new QLabel(Text(text), page_), name);
        label->setWordWrap(true);
        label->setContentsMargins(NoteIndent, 0, 0, 4);
        layout_->addWidget(label);
        return label;
    }
    // Unlike Note, Label only makes the widget; the caller has to place it, as with Combo and
    // Spin.
    QLabel* Label(const char* name, const char* text) {
        return Named(new QLabel(Text(text), page_), name);
    }
    // A line of controls, each as wide as its contents, at the left.
    QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, QLayout* into = nullptr) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        for (QWidget* w : widgets) row->addWidget(w);
        row->addStretch(1);
        if (auto* box = qobject_cast<QBoxLayout*>(into ? into : layout_)) box->addLayout(row);
        return row;
    }
    QComboBox* Combo(const char* name, const QStringList& items, int tag = 0) {
        auto* combo = Named(new QComboBox(page_), name, tag);
        combo->addItems(items);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return combo;
    }
    // TSpin lets the ID3 page ask for TYearSpin. The range is set before any value, because
    // setValue clamps to it.
    template <class TSpin = QSpinBox> TSpin* Spin(const char* name, int min, int max) {
        auto* spin = Named(new TSpin(page_), name);
        spin->setRange(min, max);
        return spin;
    }
    TRadioGroup* Radio(const char* name, const char* caption,
                       std::initializer_list<const char*> items) {
        auto* group = Named(new TRadioGroup(Text(caption), page_), name);
        QStringList list;
        for (const char* item : items) list << Text(item);
        group->SetItems(list);
        layout_->addWidget(group);
        return group;
    }
    void Space(int pixels = 6) { layout_->addSpacing(pixels); }

private:
    void Add(QWidget* w, QLayout* into) { (into ? into : layout_)->addWidget(w); }

    // page_ must stay declared before layout_: members are initialised in this order, and the
    // layout is made on the page.
    QWidget* page_;
    QVBoxLayout* layout_;
};

// The ID3 year, whose empty field is the year 0: emptied, it stays empty
// (0) however the editing ends, by Enter, by OK or by leaving the field,
// where a plain spin edit would bring the old year back.
class TYearSpin : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

    // Blank input counts as finished, so the spin box does not restore the last valid number when
    // editing ends.
    QValidator::State validate(QString& input, int& pos) const override {
        return input.trimmed().isEmpty() ? QValidator::Acceptable : QSpinBox::validate(input, pos);
    }
    // Goes with validate: the blank text it lets through becomes 0, and the single space shown for
    // year 0 is blank after trimming as well.
    int valueFromText(const QString& text) const override {
        return text.trimmed().isEmpty() ? 0 : QSpinBox::valueFromText(text);
    }
};

// Gives one caption for each silence item in index order, so the combo index is the item number
// that is stored.
QStringList SilenceItems(const TMessageTable& messages) {
    QStringList items;
    for (int i = 0; i < SilenceItemCount; ++i) items << ToQString(SilenceItemCaption(i, messages));
    return items;
}

// CreateSilencePage and ShowMessages share these names; ShowMessages uses the combo box it finds
// without a null test, so both must exist.
constexpr const char* SilenceComboNames[] = {"ComboBoxAddSilenceBeginning",
                                             "ComboBoxAddSilenceEnd"};

// The value control's colour follows its state: the window colour when it can
// be edited, the button face when not.
void SetValueControlEnabled(QWidget* control, bool enabled) {
    control->setEnabled(enabled);
    QPalette palette = control->palette();
    // The standard colours come from the application, not from the control, whose own palette may
    // already hold the button face from an earlier call.
    const QPalette standard = QApplication::palette(control);
    const QColor face = standard.color(QPalette::Active, QPalette::Button);
    const QColor window = standard.color(QPalette::Active, QPalette::Base);
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    palette.setColor(QPalette::Active, QPalette::Base, enabled ? window : face);
    control->setPalette(palette);
}

} // namespace

// registry is kept by reference and must outlive the dialog. The controls show no settings until
// the first showEvent; settings_ holds the defaults until LoadFromRegistry is called.
TFormOptions::TFormOptions(TSettingsStore& registry, QWidget* parent)
    : QDialog(parent), registry_(registry) {
    setObjectName(QStringLiteral("FormOptions"));
    setWindowTitle(Text("选项"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    PageControlOptions = Named(new QTabWidget(this), "PageControlOptions");
    // Every page's tab stays visible: the bar is as wide as its tabs need.
    PageControlOptions->setUsesScrollButtons(false);
    PageControlOptions->tabBar()->setExpanding(false);
    PageControlOptions->setElideMode(Qt::ElideNone);
    CreateFilePage();
    CreateAdvancedPage();
    CreateSilencePage();
    CreateSilence2Page();
    CreateVolumePage();
    CreatePreviewPage();
    CreateID3Page();
    CreateCuePage();
    PageControlOptions->setCurrentIndex(0);

    ButtonResetDefaults =
        Named(new QPushButton(Text("重置为默认(&R)"), this), "ButtonResetDefaults");
    ButtonOK = Named(new QPushButton(Text("确定(&O)"), this), "ButtonOK");
    ButtonCancel = Named(new QPushButton(Text("取消(&C)"), this), "ButtonCancel");
    ButtonOK->setDefault(true);
    connect(ButtonResetDefaults, &QPushButton::clicked, this, [this] { ResetDefaults(); });
    // OK closes the dialog even when saving failed. ShowErrorBox is looked up at the click, so it
    // may be assigned later or replaced.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        try {
            StoreControls();
        } catch (const std::exception& e) {
            // The settings in memory are the new ones; the store kept what it
            // wrote before it failed.
            ShowErrorBox(UserText(e, messages_));
        }
        accept();
    });
    ShowErrorBox = [this](const std::string& text) {
        QMessageBox::critical(this, windowTitle(), ToQString(text));
    };
    // Cancel and Esc store nothing.
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonResetDefaults);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(PageControlOptions, 1);
    layout->addLayout(buttons);

    // These need the finished pages: BuildGenreList fills the combo box of the ID3 page, and
    // FitToContents measures the whole layout.
    BuildGenreList();
    SetDefaults(settings_);
    FitToContents();
}

// Changes settings_ but not the controls; those follow at the next showEvent.
void TFormOptions::LoadFromRegistry() {
    LoadSettings(settings_, registry_);
}

// Computes a fixed size that has room for the contents. It has to be called again after captions
// or fonts change, because setFixedSize keeps the old size.
void TFormOptions::FitToContents() {
    setMinimumSize(ClientWidth, ClientHeight);
    // Texts and fonts just changed: their layouts are recomputed first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    layout()->invalidate();
    layout()->activate();
    QSize hint = sizeHint().expandedTo(QSize(ClientWidth, ClientHeight));
    // Every tab in one row, none behind scroll buttons.
    const QMargins margins = layout()->contentsMargins();
    // With the side margins of 6 set in the constructor, a tab bar 600 wide asks for 600 + 6 + 6 +
    // 4 = 616.
    hint.setWidth(std::max(hint.width(), PageControlOptions->tabBar()->sizeHint().width() +
                                             margins.left() + margins.right() + 4));
    // Word-wrapped notes need their height for the width the dialog has.
    const int height = std::max(hint.height(), layout()->totalHeightForWidth(hint.width()));
    setFixedSize(hint.width(), height);
}

// Keeps the messages for later error boxes and gives the silence combo boxes their captions in the
// new language. Clearing a box drops its selection, so the index is saved first and set again.
void TFormOptions::ShowMessages(const TMessageTable& messages) {
    messages_ = messages;
    const QStringList items = SilenceItems(messages);
    for (const char* name : SilenceComboNames) {
        auto* combo = findChild<QComboBox*>(QLatin1String(name));
        const int selected = combo->currentIndex();
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(selected);
    }
}

// The boxes are later found by object name, so a name changed here without its entry in
// SettingTable ends in AssertionFailed. A control without an entry is neither filled nor stored by
// the table loops.
void TFormOptions::CreateFilePage() {
    TPage p(PageControlOptions, "TabSheetFile", "文件(&F)");
    p.Check("CheckBoxAskBeforeExiting", "退出 Mivelo 前询问");
    p.Check("CheckBoxOverwriteAsk", "覆盖文件前询问");
    p.Check("CheckBoxPreserveDate", "保留原始文件日期");
    p.Check("CheckBoxFileOpenInCurrentDirectory", "默认打开当前目录");
    p.Check("CheckBoxCloseAfterSave", "保存后自动关闭文件");
    p.Check("CheckBoxWarnWhenMissingFH", "当打开缺少帧头部的文件时显示警告");
    p.Note("LabelWarnWhenMissingFH", "注意: 推荐勾选此项，缺少帧头部通常是文件损坏的一个征兆。");
    p.Check("CheckBoxSaveWAV", "保存为“.WAV”扩展名");
    p.Note("LabelSaveAsWAV",
           "使用该设置可以创建 WAV-embedded MP3。请注意，这与 ID3v2 标签不兼容。");
    p.Check("CheckBoxSave_WithTime", "当使用“保存”时添加音轨的长度到文件名称");
    p.Check("CheckBoxSaveAs_WithTime", "当使用“另存为”时添加音轨的长度到文件名称");
    p.Check("CheckBoxResetTrimmingPointsWhenOpen", "每个文件打开后重置剪裁位置");
    p.Check("CheckBoxResetFadeControlsWhenOpen", "每个文件打开后重置淡入淡出控制");
    p.Check("CheckBoxStayOnTop", "置于顶端");
    // Hidden as designed; the program decides whether to show it.
    ButtonLanguage = Named(new QPushButton(Text("更改语言"), p.Widget()), "ButtonLanguage");
    ButtonLanguage->hide();
    p.Space();
    p.Row({ButtonLanguage});
}

void TFormOptions::CreateAdvancedPage() {
    TPage p(PageControlOptions, "TabSheetAdvanced", "高级(&A)");
    p.Check("CheckBoxCleanup", "清除 MP3 (默认)");
    p.Note("LabelCleanup", "此选项允许您清除损坏的 MP3 文件中的不可识别信息。");
    p.Check("CheckBoxRemoveLastFrame", "未完成时移除 MP3 的最后一帧");
    p.Check("CheckBoxSmartCBR", "使用高级 CBR/VBR 检测 (推荐)");
    p.Note("LabelSmartCBR", "使用这个设置特别适合从网上下载的 MP3 文件和遇到损坏的 MP3 文件。");
    p.Check("CheckBoxKeepExtraInfo", "保留 VBR 定位或附加信息头部 (如果存在)");
    p.Check("CheckBoxNoExtraInfoInMPEG2", "不要添加 VBR 定位或附加信息头部到 MPEG2/mp3PRO 文件");
    p.Check("CheckBoxAllowPatchedStreams", "允许 MP3 使用不同的特性");
}

void TFormOptions::CreateSilencePage() {
    TPage p(PageControlOptions, "TabSheetSilenceDetection", "静音(&S)");
    auto* group = Named(new QGroupBox(Text("您想要添加静音到 MP3 文件吗？"), p.Widget()),
                        "GroupBoxAddSilence");
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(6);
    // The default message table gives the first captions; ShowMessages replaces them with those of
    // the language applied.
    const TMessageTable builtIn;
    grid->addWidget(p.Combo(SilenceComboNames[0], SilenceItems(builtIn)), 0, 0);
    grid->addWidget(p.Label("LabelAddSilenceBeginning", "静音到起始位置"), 0, 1);
    grid->addWidget(p.Combo(SilenceComboNames[1], SilenceItems(builtIn)), 1, 0);
    grid->addWidget(p.Label("LabelAddSilenceEnd", "静音到结束位置"), 1, 1);
    grid->setColumnStretch(1, 1);
    auto* reset = Named(new QCheckBox(Text("每个文件打开后重置这些数值"), group),
                        "CheckBoxResetAddSilenceWhenOpen");
    grid->addWidget(reset, 2, 0, 1, 2);
    p.Layout()->addWidget(group);
    p.Space();
    p.Check("CheckBoxAutoDetectSilence", "打开一个文件时自动检测静音");
    p.Check("CheckBoxFastSilenceDetection", "快速静音检测 (推荐)");
    p.Note("LabelFastSilenceDetection", "注意: 如果有一长段静音区域，请关闭这个选项。");
    p.Check("CheckBoxWarnWhenTrimBeginning_mp3PRO", "剪裁 mp3PRO 文件的起始位置时显示警告");
    p.Check("CheckBoxDisableSilenceDetectionBeginning_mp3PRO",
            "禁用 mp3PRO 文件起始位置的静音检测");
}

void TFormOptions::CreateSilence2Page() {
    TPage p(PageControlOptions, "TabSheetSilence2", "静音2");
    // The item index is stored as it stands: 0, 1 or 2 from top to bottom.
    p.Radio("RadioGroupTrimAggressivity", "您想要怎样进行静音检测？",
            {"精确 (默认) (快速)", "主动", "非常主动"});
    p.Note("LabelAggressiveWarning",
           "主动静音检测功能允许您去除 MP3 文件的静音部分。请小心使用。 ");
    p.Note("LabelNoteAggressive",
           "注意: 如果这个设置在一个文件打开时被更改，这个文件将被再次自动读取。");
}

// The combo boxes of this page store the item index, not the text: -6dB is stored as 2 and 99.5%
// as 5. Inserting an item in the middle would change the meaning of settings already stored.
void TFormOptions::CreateVolumePage() {
    TPage p(PageControlOptions, "TabSheetVolume", "音量(&V)");
    auto* group = Named(new QGroupBox(Text("音量标准化"), p.Widget()), "GroupBoxNormalization");
    auto* inner = new QVBoxLayout(group);
    inner->setSpacing(4);
    p.Row({p.Label("LabelNormalizeAt", "设置标准化阈值为"),
           p.Combo("ComboBoxNormlizeAt", {"0dB", "-3dB", "-6dB", "-9dB", "-12dB"}, TagValue)},
          inner);
    p.Row({p.Label("LabelVolumeNormalizeClip1", "Get"),
           p.Combo("ComboBoxNormalizeClippingThreshold",
                   {"100%", "99.9%", "99.8%", "99.7%", "99.6%", "99.5%", "99.4%", "99.3%", "99.2%",
                    "99.1%", "99.0%"},
                   TagValue),
           p.Label("LabelVolumeNormalizeClip2", "的采样低于阈值。")},
          inner);
    p.Check("CheckBoxNormalizationIncOnly", "通过减小音量限制标准化", inner);
    auto* incOnly = p.Label("LabelNormalizationIncOnly",
                            "注意: 启用时，Mivelo 将显示 '-0dB' 替代计算出的标准化数值。");
    incOnly->setWordWrap(true);
    incOnly->setContentsMargins(NoteIndent, 0, 0, 4);
    inner->addWidget(incOnly);
    p.Check("CheckBoxAutoNormalizeVolume", "打开一个文件时自动标准化音量", inner);
    p.Layout()->addWidget(group);
    p.Space();

    auto* defaultVolume = p.Label("LabelDefaultVolume", "打开一个 MP3 文件时，将音量控制栏默认为:");
    defaultVolume->setWordWrap(true);
    p.Layout()->addWidget(defaultVolume);
    auto* bar = Named(new QSlider(Qt::Horizontal, p.Widget()), "TrackBarDefaultAmplification");
    // Seventeen positions for a scale labelled from -12 to +12: by these labels one step is 24 /
    // 16 = 1.5 dB, and position 4 means +6. The position itself is stored.
    bar->setRange(-8, 8);
    bar->setTickInterval(2);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setPageStep(2);
    p.Layout()->addWidget(bar);
    // The scale under the bar: its ends and middle line up with the bar's.
    auto* scale = new QHBoxLayout;
    scale->setContentsMargins(0, 0, 0, 0);
    const char* marks[][2] = {{"LabelDefaultAmp_12dB", "-12"},
                              {"LabelDefaultAmp_6dB", "-6"},
                              {"LabelDefaultAmp0dB", "0dB"},
                              {"LabelDefaultAmp6dB", "+6"},
                              {"LabelDefaultAmp12dB", "+12"}};
    for (int i = 0; i < 5; ++i) {
        auto* mark = Named(new QLabel(Text(marks[i][1]), p.Widget()), marks[i][0], TagValue);
        mark->setAlignment(i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter);
        scale->addWidget(mark, 1);
    }
    p.Layout()->addLayout(scale);
    p.Space();

    p.Row({p.Label("LabelFadeDepth", "您想要淡入/淡出多少深度？"),
           p.Combo("ComboBoxFadeDepth", {"-15dB", "-30dB", "-45dB", "-60dB"}, TagValue)});
    p.Note("LabelFadeDepthExplanation", "这个数值与持续时间结合来测定淡入/淡出的斜率。");
}

void TFormOptions::CreatePreviewPage() {
    TPage p(PageControlOptions, "TabSheetPreview", "预览(&P)");
    auto* preview = p.Label("LabelPreview", "预览允许您在保存文件前检查剪裁点。");
    preview->setWordWrap(true);
    p.Layout()->addWidget(preview);
    p.Row({p.Label("LabelPreviewButtonsLength", "预览按钮播放剪辑"),
           p.Spin("SpinEditPreviewLength", 1, 10), p.Label("LabelPreviewLengthSeconds", "秒。")});
    auto* playsWhat = p.Radio("RadioGroupPreviewPlaysWhat", "您想要预览按钮做什么？",
                              {"播放剪裁后的文件 (默认)", "播放剪裁出来的部分"});
    // The setting is a flag, true for item 1, playing the part cut out. Without this property the
    // bare item index would be stored.
    playsWhat->setProperty(TrueItemProperty, 1);
    RadioGroupPreviewMode =
        p.Radio("RadioGroupPreviewMode", "您想要使用一个外部 MP3 播放器进行预览吗？",
                {
#ifdef Q_OS_WIN
                    "否，使用 Windows 内部 ACM MP3 解码器 (默认)",
#else
                    "否，使用系统的 MP3 解码器 (默认)",
#endif
                    "是，使用外部默认 MP3 播放器"});
    // Here the flag is true for item 0, the built-in decoder, so item 0 is stored as -1 and item 1
    // as 0.
    RadioGroupPreviewMode->setProperty(TrueItemProperty, 0);
    connect(RadioGroupPreviewMode, &TRadioGroup::Click, this,
            [this] { RadioGroupPreviewModeClick(); });
    CheckBoxStickyPreviewButtons =
        p.Check("CheckBoxStickyPreviewButtons", "使用粘着预览按钮 (预览时按下)");
    p.Space();
    p.Note("LabelWhilePreview", "注意: 当按下预览按钮时，您可以:");
    p.Note("LabelPreviewCtrl", "* 使用 CTRL 键临时增加预览的音量。");
    p.Note("LabelPreviewShift", "* 使用 SHIFT 键临时减小预览长度到 1 秒。");
}

void TFormOptions::CreateID3Page() {
    TPage p(PageControlOptions, "TabSheetID3", "ID3 标签");
    auto* group =
        Named(new QGroupBox(Text("您想要添加一个 ID3v1 标签吗？"), p.Widget()), "GroupBoxID3");
    auto* inner = new QVBoxLayout(group);
    inner->setSpacing(2);
    // The three buttons share group as their parent, which makes them exclude one another. clicked
    // comes from the user and not from setChecked, so ShowSettings has to call RadioButtonID3Click
    // itself.
    auto radio = [&](const char* name, const char* caption) {
        auto* button = Named(new QRadioButton(Text(caption), group), name);
        inner->addWidget(button);
        connect(button, &QRadioButton::clicked, this, [this] { RadioButtonID3Click(); });
        return button;
    };
    RadioButtonID3Remove = radio("RadioButtonID3Remove", "否，移除已存在的标签");
    RadioButtonID3Keep = radio("RadioButtonID3Keep", "是，保留已存在的标签");
    RadioButtonID3recreate = radio("RadioButtonID3recreate", "是，创建基于 MP3 文件名的标签");
    auto* noteID3 =
        Named(new QLabel(Text("注意: MP3 文件名必须是“艺人 - 音轨名称”格式 (破折号分隔)。"), group),
              "LabelNoteID3");
    noteID3->setWordWrap(true);
    noteID3->setContentsMargins(NoteIndent, 0, 0, 0);
    inner->addWidget(noteID3);
    p.Layout()->addWidget(group);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int row = 0;
    // Builds one row: the update box on the left, its value control on the right. The value
    // control is made first because it is an argument. A new row also needs a line in
    // ValueControlOf, or its control would not follow the box.
    auto update = [&](const char* name, const char* caption, QWidget* value) {
        auto* box = Named(new QCheckBox(Text(caption), p.Widget()), name);
        // Unchecked is stored as 0, checked as 1 and partly checked, the grey state, as 2.
        box->setTristate(true);
        grid->addWidget(box, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        connect(box, &QCheckBox::clicked, this, [this, box] { UpdateCheckBoxClick(box); });
        return box;
    };
    auto edit = [&](const char* name) {
        auto* e = Named(new QLineEdit(p.Widget()), name);
        e->setMaxLength(MaxSettingTextLength);
        return e;
    };
    EditID3Track = edit("EditID3Track");
    CheckBoxID3UpdateTrackName = update("CheckBoxID3UpdateTrackName", "更新音轨为", EditID3Track);
    EditID3Artist = edit("EditID3Artist");
    CheckBoxID3UpdateArtistName =
        update("CheckBoxID3UpdateArtistName", "更新艺人为", EditID3Artist);
    EditID3Album = edit("EditID3Album");
    CheckBoxID3UpdateAlbumName = update("CheckBoxID3UpdateAlbumName", "更新专辑为", EditID3Album);
    // 0 must stay the minimum, since a spin box shows its special text at the minimum.
    SpinEditID3Year = p.Spin<TYearSpin>("SpinEditID3Year", 0, 9999);
    // Year 0 is no year: an empty field.
    SpinEditID3Year->setSpecialValueText(QStringLiteral(" "));
    CheckBoxID3UpdateAlbumYear =
        update("CheckBoxID3UpdateAlbumYear", "更新年份为", SpinEditID3Year);
    // The genre names are the tag format's own and stay as they are.
    ComboBoxID3Genre = p.Combo("ComboBoxID3Genre", {}, TagValue);
    ComboBoxID3Genre->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxID3Genre->setMaxVisibleItems(16);
    ComboBoxID3Genre->installEventFilter(this);
    CheckBoxID3UpdateGenre = update("CheckBoxID3UpdateGenre", "更新流派为", ComboBoxID3Genre);
    EditID3Comment = edit("EditID3Comment");
    CheckBoxID3UpdateCommentName =
        update("CheckBoxID3UpdateCommentName", "更新注释为", EditID3Comment);
    grid->setColumnStretch(1, 1);
    p.Layout()->addLayout(grid);
    p.Note("LabelNoteGrayedCheckBox", "注意: 灰色的复选框意味着如果信息已经存在，它将不能被改写。");
    p.Check("CheckBoxKeepID3v2", "如果存在 ID3v2 标签则保留");
    p.Note("LabelNoteID3v2", "注意: 文件保存为 WAV-embedded MP3 将不包含 ID3v2 标签。");

    // Kept with the registry values, not in the settings file: the code page
    // that ID3v1 texts and ID3v2 texts without an encoding were written in.
    QStringList pages{Text("跟随界面语言")};
    // Item 0 follows the interface language, so page i of AllCodePages is item i + 1; ShowSettings
    // and StoreControls add and take off that 1.
    for (TCodePage page : AllCodePages()) pages << ToQString(std::string(CodePageName(page)));
    ComboBoxTagCodePage = p.Combo("ComboBoxTagCodePage", pages);
    p.Row({p.Label("LabelTagCodePage", "旧标签文字的代码页:"), ComboBoxTagCodePage});
}

void TFormOptions::CreateCuePage() {
    TPage p(PageControlOptions, "TabSheetCue", "Cue");
    auto* cue1 = p.Label("LabelCue1",
                         "Mivelo 可以从 MP3  文件重新生成一个 cue 文件 (ctrl-G)。当一个大的 MP3 "
                         "文件包含多个音轨时使用 cue 文件，它指示每个包含 MP3 音轨的位置。");
    cue1->setWordWrap(true);
    p.Layout()->addWidget(cue1);
    // The full range of int keeps the spin box from clamping a stored value and so changing it at
    // the next OK.
    p.Row({p.Label("LabelMinimumCueTrackLength", "最小的 CUE 音轨长度允许"),
           p.Spin("SpinEditMinimumCueTrackLength", INT_MIN, INT_MAX),
           p.Label("LabelMinimumCueTrackLengthSeconds", "秒。")});
    p.Space(10);
    auto* cue2 = p.Label("LabelCue2", "Mivelo 可以依照一个 CUE 文件分割 MP3 (ctrl-U)。");
    cue2->setWordWrap(true);
    p.Layout()->addWidget(cue2);
    p.Radio("RadioGroupCueSplit", "分割的长度？", {"完整保存每个音轨", "限制每个音轨在 30 秒之内"});
    p.Check("CheckBoxCueTrackTags", "为每个音轨写入 CUE 文件的标签 (标题、艺人、专辑、音轨号)");
    p.Check("CheckBoxCueTrimSilence", "剪掉每个音轨开头和结尾的静音");
    p.Radio("RadioGroupCueFrames", "CUE 时间的第三个字段",
            {"百分之一秒 (默认)", "CD 帧 (1/75 秒，抓轨程序所用)"});
}

// Sorts the genres by name for display and keeps both directions of the mapping. If genre 5 sorts
// to position 40, genreOrder_[40] is 5, genrePosition_[5] is 40 and its combo item is 41, because
// item 0 is blank.
void TFormOptions::BuildGenreList() {
    std::iota(genreOrder_.begin(), genreOrder_.end(), 0);
    // Byte by byte, as the names are stored.
    std::stable_sort(genreOrder_.begin(), genreOrder_.end(),
                     [](int a, int b) { return std::strcmp(GenreNames[a], GenreNames[b]) < 0; });
    ComboBoxID3Genre->clear();
    ComboBoxID3Genre->addItem(QString());
    for (int p = 0; p < GenreCount; ++p) {
        genrePosition_[genreOrder_[p]] = p;
        ComboBoxID3Genre->addItem(QString::fromLatin1(GenreNames[genreOrder_[p]]));
    }
}

// ---- settings and controls ---------------------------------------------

void TFormOptions::ShowSettings() {
    // The code page is read from the store at each call, not from settings_. A stored name that
    // gives no page ends the loop at once and selects item 0.
    const std::string stored =
        registry_.ReadString(SettingsSection, RegistryValue::TagCodePage, "");
    const auto page = CodePageFromName(stored);
    int item = 0;
    for (size_t i = 0; page && i < AllCodePages().size(); ++i)
        if (AllCodePages()[i] == *page) item = static_cast<int>(i) + 1;
    ComboBoxTagCodePage->setCurrentIndex(item);
    for (const TSettingInfo& info : SettingTable) {
        // The two special controls are tested before the casts: the genre box is also a QComboBox
        // and would otherwise take the genre number as an item index.
        QWidget* control = findChild<QWidget*>(QString::fromLatin1(info.Name));
        if (!control) AssertionFailed("a setting without its control");
        if (control == RadioButtonID3Remove) {
            // One setting covers the three buttons and bears the name of the first. A mode other
            // than remove or keep selects the button for the file name.
            const int mode = settings_.RadioButtonID3Remove;
            QRadioButton* checked = mode == ID3v1Remove ? RadioButtonID3Remove
                                    : mode == ID3v1Keep ? RadioButtonID3Keep
                                                        : RadioButtonID3recreate;
            checked->setChecked(true);
            if (PageControlOptions->currentWidget()->isAncestorOf(checked)) checked->setFocus();
        } else if (control == ComboBoxID3Genre) {
            const int genre = settings_.ComboBoxID3Genre;
            // Genre to item: the sorted position plus 1 for the blank item. Without a genre
            // nothing is selected; the mask keeps the index within 0 to 255.
            ComboBoxID3Genre->setCurrentIndex(HasID3Genre(genre) ? genrePosition_[genre & 0xFF] + 1
                                                                 : -1);
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            const int value = StoredInteger(settings_, info);
            if (info.Kind == TSettingKind::TriState)
                box->setCheckState(value == 1   ? Qt::Checked
                                   : value == 2 ? Qt::PartiallyChecked
                                                : Qt::Unchecked);
            else
                box->setChecked(value != 0);
        } else if (auto* group = qobject_cast<TRadioGroup*>(control)) {
            // A flag group turns the stored flag into an item: with true item 0, the value -1
            // selects item 0 and the value 0 selects 1 - 0 = 1. Groups without the property take
            // the value as the index.
            const QVariant trueItem = group->property(TrueItemProperty);
            const int value = StoredInteger(settings_, info);
            if (trueItem.isValid())
                group->SetItemIndex(value != 0 ? trueItem.toInt() : 1 - trueItem.toInt());
            else
                group->SetItemIndex(value);
        } else if (auto* slider = qobject_cast<QSlider*>(control)) {
            slider->setValue(StoredInteger(settings_, info));
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setCurrentIndex(StoredInteger(settings_, info));
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            spin->setValue(StoredInteger(settings_, info));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(ToQString(TextSetting(settings_, info)));
        }
    }
    // setChecked and setCheckState do not emit clicked, so the enabling rules are applied here,
    // after the loop, once the boxes have their final states.
    RadioButtonID3Click();
    RadioGroupPreviewModeClick();
}

// The reverse of ShowSettings, with the same branches in the same order; a change to one needs its
// match in the other. settings_ is complete before anything is saved, so a failed save still
// leaves the new values in memory.
void TFormOptions::StoreControls() {
    for (const TSettingInfo& info : SettingTable) {
        QWidget* control = findChild<QWidget*>(QString::fromLatin1(info.Name));
        if (!control) AssertionFailed("a setting without its control");
        int value = 0;
        if (control == RadioButtonID3Remove) {
            value = RadioButtonID3Remove->isChecked() ? ID3v1Remove
                    : RadioButtonID3Keep->isChecked() ? ID3v1Keep
                                                      : ID3v1FromFileName;
        } else if (control == ComboBoxID3Genre) {
            const int item = ComboBoxID3Genre->currentIndex();
            // Both the blank item 0 and no selection, -1, mean no genre. Item 41 reads
            // genreOrder_[40].
            value = item < 1 ? NoID3Genre : genreOrder_[item - 1];
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            // A tri-state box gives 0, 1 or 2; a plain one gives -1 for checked, and ShowSettings
            // takes any value but 0 as checked.
            if (info.Kind == TSettingKind::TriState)
                value = box->checkState() == Qt::Checked            ? 1
                        : box->checkState() == Qt::PartiallyChecked ? 2
                                                                    : 0;
            else
                value = box->isChecked() ? -1 : 0;
        } else if (auto* group = qobject_cast<TRadioGroup*>(control)) {
            const QVariant trueItem = group->property(TrueItemProperty);
            value = trueItem.isValid() ? (group->ItemIndex() == trueItem.toInt() ? -1 : 0)
                                       : group->ItemIndex();
        } else if (auto* slider = qobject_cast<QSlider*>(control)) {
            value = slider->value();
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            value = combo->currentIndex();
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            // An emptied field is 0.
            value = spin->text().trimmed().isEmpty() ? 0 : spin->value();
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            SetTextSetting(settings_, info, ToUtf8(edit->text()));
            continue;
        }
        SetFromStored(settings_, info, value);
    }
    SaveSettings(settings_, registry_);
    // Comes after SaveSettings, so it is not reached when that raises. Item 0 is stored as an
    // empty string, item n as the name of page n - 1.
    const int page = ComboBoxTagCodePage->currentIndex();
    registry_.WriteString(SettingsSection, RegistryValue::TagCodePage,
                          page < 1 ? std::string()
                                   : std::string(CodePageName(AllCodePages()[page - 1])));
}

// Nothing is written to the store here. The defaults go to settings_ first and reach the controls
// the same way as at opening.
void TFormOptions::ResetDefaults() {
    SetDefaults(settings_);
    ShowSettings();
}

// Filling the controls from settings_ at each showing replaces edits that an earlier Cancel left
// in them.
void TFormOptions::showEvent(QShowEvent* event) {
    ShowSettings();
    QDialog::showEvent(event);
}

// ---- enabling rules ------------------------------------------------------

QWidget* TFormOptions::ValueControlOf(QCheckBox* box) const {
    // Maps an update box to the control it governs; a box outside the six pairs gives null, and
    // UpdateCheckBoxClick then does nothing.
    if (box == CheckBoxID3UpdateTrackName) return EditID3Track;
    if (box == CheckBoxID3UpdateArtistName) return EditID3Artist;
    if (box == CheckBoxID3UpdateAlbumName) return EditID3Album;
    if (box == CheckBoxID3UpdateAlbumYear) return SpinEditID3Year;
    if (box == CheckBoxID3UpdateGenre) return ComboBoxID3Genre;
    if (box == CheckBoxID3UpdateCommentName) return EditID3Comment;
    return nullptr;
}

void TFormOptions::RadioButtonID3Click() {
    const bool enabled = !RadioButtonID3Remove->isChecked();
    // Bottom row first: UpdateCheckBoxClick may move the focus each time, so the last one wins.
    // With comment and artist checked, the focus ends in the artist field, the upper of the two.
    QCheckBox* const order[] = {CheckBoxID3UpdateCommentName, CheckBoxID3UpdateGenre,
                                CheckBoxID3UpdateAlbumYear,   CheckBoxID3UpdateAlbumName,
                                CheckBoxID3UpdateArtistName,  CheckBoxID3UpdateTrackName};
    for (QCheckBox* box : order) box->setEnabled(enabled);
    for (QCheckBox* box : order) UpdateCheckBoxClick(box);
}

void TFormOptions::UpdateCheckBoxClick(QCheckBox* box) {
    QWidget* value = ValueControlOf(box);
    if (!value) return;
    // The grey state counts as on: the value is still needed where the tag lacks the information.
    const bool enabled = box->isEnabled() && box->checkState() != Qt::Unchecked;
    SetValueControlEnabled(value, enabled);
    // Controls on a page that is not in front are not visible and do not take the focus.
    if (enabled && value->isVisible()) value->setFocus();
}

void TFormOptions::RadioGroupPreviewModeClick() {
    // Sticky buttons go with item 0, the built-in decoder; the box keeps its check mark while
    // disabled.
    CheckBoxStickyPreviewButtons->setEnabled(RadioGroupPreviewMode->ItemIndex() == 0);
}

// Lets the Delete key clear the genre. Returning true stops the key there; StoreControls turns the
// index -1 into NoID3Genre. Other events go on to QDialog.
bool TFormOptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ComboBoxID3Genre && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        ComboBoxID3Genre->setCurrentIndex(-1); // no genre
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mivelo
