/*
 * Checks the main window on its own, with no command object behind it: each test builds a fresh
 * TFormMain, puts it into a state through its public methods and reads the widgets back. Where a
 * slot has a partner ending in _data, Qt Test runs it once per row of that partner's table.
 * TaggedControls supplies the widgets to walk, and the two name sets say which enabled state each
 * of them must have. Tests that show file facts open a fixture, turn it into a TFileInfo and hand
 * that to the window, so they check the display and not the reading of the file.
 */
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "controls/ControlTag.h"
#include "controls/TimeSpin.h"
#include "dialogs/AdvancedInfoDialog.h"
#include "gui/GuiFixtures.h"
#include "main/FormMain.h"

using mivelo::TFormMain;

namespace {

// The four classes are separate branches under QObject, so at most one cast succeeds and their
// order is free. An object of another type gives an empty string.
QString TextOf(QObject* object) {
    if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
    if (auto* action = qobject_cast<QAction*>(object)) return action->text();
    return QString();
}

// The controls that need a Layer III file, directly by their tag or by
// lying in a group that has it.
const QSet<QString> Layer3Controls{"TrackBarAmplification",
                                   "ButtonAutoVolume",
                                   "PanelVolume",
                                   "PanelVolumeMax",
                                   "GroupBoxFadeIn",
                                   "GroupBoxFadeOut",
                                   "Label0dB",
                                   "Label6dB",
                                   "Label12dB",
                                   "Label_6dB",
                                   "Label_12dB",
                                   "TrackBarFadeIn",
                                   "TrackBarFadeOut",
                                   "ImageFadeIn",
                                   "ImageFadeInBlack",
                                   "ImageFadeOut",
                                   "ImageFadeOutBlack",
                                   "CheckBoxCleanStart"};
// Usable to look at even with no file.
const QSet<QString> AlwaysEnabled{"GroupBoxTrim", "PageControlTrim", "TabSheetTime",
                                  "TabSheetFrame"};

// The search goes through all levels, so controls inside groups and tab pages are found too. A
// property that was never set gives an invalid QVariant, while a tag of 0 is valid, so widgets
// tagged 0 are in the list and the inner parts Qt builds for itself are left out unless they carry
// the property. Menu actions are not widgets and never appear here.
QList<QWidget*> TaggedControls(TFormMain& form) {
    QList<QWidget*> controls;
    for (QWidget* w : form.centralWidget()->findChildren<QWidget*>())
        if (w->property(mivelo::TagProperty).isValid()) controls << w;
    return controls;
}

} // namespace

class TFormMainTest : public QObject {
    Q_OBJECT
private slots:
    void window() {
        TFormMain form;
        form.show();
        // Measured on the central widget, so the menu bar and the window frame don't count.
        QCOMPARE(form.centralWidget()->size(), QSize(372, 361));
        // Not resizable.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        const QStringList menu{"MenuOpen",    "MenuSave",  "MenuSaveAs", "MenuClose",
                               "MenuOptions", "MenuAbout", "MenuExit"};
        // The names are gathered in the order the bar shows them, so the comparison below catches
        // a moved, missing or additional entry, not just a wrong name.
        QStringList order;
        for (QAction* a : form.menuBar()->actions()) {
            order << a->objectName();
            // All seven fit the width: none hides behind the extension button.
            QVERIFY2(form.menuBar()->rect().contains(form.menuBar()->actionGeometry(a)),
                     qPrintable(a->objectName()));
        }
        QCOMPARE(order, menu);
        QCOMPARE(form.ProgressBar->minimum(), 0);
        QCOMPARE(form.ProgressBar->maximum(), 62);
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text"); // "*": not checked
        QTest::addColumn<int>("tag");
        // The name serves twice, as the row's title in the test log and as the object name to look
        // up. The texts are UTF-8 literals, which is why they go through fromUtf8; an & in them
        // marks the access key and is part of the compared text.
        auto row = [](const char* name, const char* text, int tag) {
            QTest::newRow(name) << QString(name) << QString::fromUtf8(text) << tag;
        };
        row("MenuOpen", "打开(&O)", 0);
        row("MenuSave", "保存(&S)", 0);
        row("MenuSaveAs", "另存为(&A)", 0);
        row("MenuClose", "关闭(&C)", 0);
        row("MenuOptions", "选项(&P)", 0);
        row("MenuAbout", "关于(&B)", 0);
        row("MenuExit", "退出(&X)", 0);
        row("GroupBoxInfo", "信息", 0);
        row("EditName", "*", 0);
        row("EditType", "*", 0);
        row("EditLength", "*", 0);
        row("EditID3", "*", 0);
        row("EditCRC", "*", 0);
        row("EditBitrate", "*", 0);
        row("EditEnding", "*", 0);
        row("ButtonAdvancedInfo", "高级信息(&V)...", 0);
        row("GroupBoxTrim", "选择剪裁范围", 0);
        row("PageControlTrim", "*", 0);
        row("TabSheetTime", "*", 0);
        row("TabSheetFrame", "*", 0);
        row("TimeSpinBeginS", "*", 0);
        row("TimeSpinEndS", "*", 0);
        row("SpinEditBeginF", "*", 0);
        row("SpinEditEndF", "*", 0);
        // An empty text is a real expectation, unlike "*": the label must start out blank.
        row("LabelBeginTime", "", 1);
        row("LabelEndTime", "", 1);
        row("BitBtnWinAmpGetTrimBegin", "W", 1);
        row("BitBtnWinAmpGetTrimEnd", "W", 1);
        row("BitBtnTestBegin", "*", 0);
        row("BitBtnTestEnd", "*", 0);
        row("ButtonTrimSilence", "自动(&U)", 0);
        row("LabelSpaceSaved", "(0KB)", 1);
        row("LabelTimeRemain", "(00:00)", 1);
        row("CheckBoxCleanStart", "干净开头(&L)", 2);
        row("TrackBarAmplification", "*", 2);
        row("Label_12dB", "-12", 3);
        row("Label_6dB", "-6", 3);
        row("Label0dB", "0dB", 3);
        row("Label6dB", "+6", 3);
        row("Label12dB", "+12", 3);
        row("PanelVolume", "0.0dB", 2);
        row("PanelVolumeMax", "?dB", 2);
        row("PanelVolumeNormalization", "", 0);
        row("ButtonAutoVolume", "自动(&T)", 2);
        // The fade groups carry the 2 themselves. The bars and pictures in the rows below have 0
        // and still appear in Layer3Controls, because they follow the group they lie in.
        row("GroupBoxFadeIn", "*", 2);
        row("GroupBoxFadeOut", "*", 2);
        row("TrackBarFadeIn", "*", 0);
        row("TrackBarFadeOut", "*", 0);
        row("ImageFadeIn", "*", 0);
        row("ImageFadeInBlack", "*", 0);
        row("ImageFadeOut", "*", 0);
        row("ImageFadeOutBlack", "*", 0);
        row("ProgressBar", "*", 0);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, tag);
        TFormMain form;
        // Looked up as a QObject because the menu entries are actions, which a search for widgets
        // would miss.
        QObject* control = form.findChild<QObject*>(name);
        QVERIFY2(control, qPrintable(name));
        // Presence is asked apart from the value: 0 is a proper tag, and TaggedControls goes by
        // presence alone.
        QVERIFY2(control->property(mivelo::TagProperty).isValid(), "no tag");
        QCOMPARE(mivelo::TagOf(control), tag);
        if (text != "*") QCOMPARE(TextOf(control), text);
    }

    void rangesAndPages() {
        TFormMain form;
        QCOMPARE(form.TrackBarAmplification->minimum(), -8);
        QCOMPARE(form.TrackBarAmplification->maximum(), 8);
        // From -8 to 8 this puts a tick at every second position, 0 among them.
        QCOMPARE(form.TrackBarAmplification->tickInterval(), 2);
        for (QSlider* fade : {form.TrackBarFadeIn, form.TrackBarFadeOut}) {
            QCOMPARE(fade->orientation(), Qt::Vertical);
            QCOMPARE(fade->maximum(), 32);
            // Ticks fall at 0, 11 and 22. Together with the maximum of 32 these are the four
            // positions a click on the fade picture can set in the rows of
            // fadePictureSelectsAShape.
            QCOMPARE(fade->tickInterval(), 11);
        }
        // The counts reach from 0 to six digits; below 0 lies only the field
        // that holds no number, which no step, key or wheel reaches.
        for (QSpinBox* spin : {form.SpinEditBeginF, form.SpinEditEndF}) {
            QCOMPARE(spin->maximum(), 999999);
            spin->setValue(0);
            spin->stepDown();
            QCOMPARE(spin->value(), 0);
            // Code may still set -1, the value of the empty field. If the minimum were 0, this
            // call would be clamped to 0 and the step up would give 1, so the 0 expected below
            // also proves that -1 was accepted.
            spin->setValue(-1);
            spin->stepUp();
            QCOMPARE(spin->value(), 0);
        }
        QCOMPARE(form.PageControlTrim->count(), 2);
        QCOMPARE(form.PageControlTrim->tabText(0), QString("时间"));
        QCOMPARE(form.PageControlTrim->tabText(1), QString("帧"));
        // At 43 pixels high the last row of the picture is y = 42, the lowest point clicked in
        // fadePictureSelectsAShape.
        QCOMPARE(form.ImageFadeInBlack->size(), QSize(19, 43));
    }

    // Every control must lie inside the client area and inside its parent.
    void everythingFits() {
        TFormMain form;
        form.show();
        for (QWidget* w : TaggedControls(form)) {
            // A QTabWidget keeps its pages in a stacked widget of its own, so the tab widget is a
            // page's grandparent, not its parent. Controls lying on a page have the page as parent
            // and are still checked.
            if (!w->parentWidget() || qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()))
                continue; // pages are placed by their page control
            // geometry() is given in the parent's coordinates and the parent's rect() starts at
            // 0,0, so the two compare without any mapping.
            const QRect inParent = w->geometry();
            QVERIFY2(w->parentWidget()->rect().contains(inParent),
                     qPrintable(w->objectName() + " leaves " + w->parentWidget()->objectName()));
        }
    }

    void fileControlsState_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("layer3");
        QTest::newRow("no file") << false << false;
        // The layer flag without a file must enable nothing more: layer3Open is false here, as in
        // the row before.
        QTest::newRow("no file, layer III") << false << true;
        QTest::newRow("Layer II open") << true << false;
        QTest::newRow("Layer III open") << true << true;
    }
    void fileControlsState() {
        QFETCH(bool, open);
        QFETCH(bool, layer3);
        TFormMain form;
        form.show();
        // Starting from the opposite makes a control that the second call forgets keep a wrong
        // state and fail. In the row "Layer II open" the window goes from (false, true) to (true,
        // false); from a fresh window such a control might be right by chance.
        form.SetFileControlsState(!open, !layer3); // from the other state
        form.SetFileControlsState(open, layer3);
        QCOMPARE(form.FileIsOpen(), open);
        const bool layer3Open = open && layer3;
        for (QWidget* w : TaggedControls(form)) {
            // A tagged control in neither set must follow the open file alone. A new control that
            // needs Layer III or stays usable without a file therefore has to be added to its set.
            const QString name = w->objectName();
            // The preview buttons too serve a Layer II file (through the
            // external player).
            const bool expected = AlwaysEnabled.contains(name)    ? true
                                  : Layer3Controls.contains(name) ? layer3Open
                                                                  : open;
            // isEnabled() is false as well when a parent is disabled, so this is the state the
            // user meets, whether it comes from the control or from its group.
            QVERIFY2(w->isEnabled() == expected, qPrintable(name));
        }
        QCOMPARE(form.MenuOpen->isEnabled(), !open);
        QCOMPARE(form.MenuSave->isEnabled(), open);
        QCOMPARE(form.MenuSaveAs->isEnabled(), open);
        QCOMPARE(form.MenuClose->isEnabled(), open);
        // isVisible() is true only if the window itself is shown, hence the show() above. The
        // black picture comes and goes, while the plain one stays in all four rows.
        QCOMPARE(form.ImageFadeInBlack->isVisible(), layer3Open);
        QCOMPARE(form.ImageFadeOutBlack->isVisible(), layer3Open);
        QVERIFY(form.ImageFadeIn->isVisible());
        // The colour depends on the open file and not on the layer. With a Layer II file the
        // volume panel is disabled and still black, so the Disabled colour must be set explicitly;
        // the other panel is read in the Active group to cover that one too.
        const QColor font = open ? QColor(0, 0, 0) : QColor(128, 128, 128);
        QCOMPARE(form.PanelVolume->palette().color(QPalette::Disabled, QPalette::WindowText), font);
        QCOMPARE(form.PanelVolumeMax->palette().color(QPalette::Active, QPalette::WindowText),
                 font);
        // The time spins are empty without a file and show 0 with one.
        QCOMPARE(form.TimeSpinBeginS->SecondsField()->text(), QString(open ? "00" : ""));
        if (!open) {
            // The focus must not stay on a control that was just disabled. Null is allowed because
            // there is no focus widget while the application has no active window.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(!focus || focus == form.GroupBoxTrim || form.GroupBoxTrim->isAncestorOf(focus));
        }
    }

    void noFileEmptiesTheInformation() {
        TFormMain form;
        // One window goes through start, open and close here, since the name field reads
        // differently after the first call than after a later one.
        form.SetFileControlsState(false, false);
        // The first call says that no file is open.
        QCOMPARE(form.EditName->text(), QString("- 没有打开文件 -"));
        const mivelo::TFileModel model = mivelo::test::OpenFixture("layer3_crc_44k_joint.mp3");
        // The whole path goes in; the field is expected to show just the file name.
        form.ShowFileName(QString::fromStdString(model.Path));
        form.ShowFileInfo(mivelo::test::InfoOf(model));
        // The bar is filled to the top of its range and the panel shown by hand, so that closing
        // has something to reset.
        form.ProgressBar->setValue(62);
        form.PanelVolumeNormalization->show();
        // Makes the next call a real close. The name set before must also survive this one.
        form.SetFileControlsState(true, true);
        QCOMPARE(form.EditName->text(), QString("layer3_crc_44k_joint.mp3"));
        form.SetFileControlsState(false, false);
        // Closing a file only empties the name.
        QCOMPARE(form.EditName->text(), QString());
        for (QLineEdit* edit :
             {form.EditType, form.EditLength, form.EditID3, form.EditCRC, form.EditBitrate})
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        QCOMPARE(form.ProgressBar->value(), 0);
        // The window is never shown in this test, so isVisible() would be false in any case.
        // isHidden() tells whether the panel itself was hidden.
        QVERIFY(form.PanelVolumeNormalization->isHidden());
    }

    void showsTheInformation_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("layer III") << "layer3_crc_44k_joint.mp3";
        QTest::newRow("layer II") << "layer2_crc_48k_stereo.mp2";
        QTest::newRow("VBR with ID3v2") << "silence-tone-silence-ffmpeg-vbr-mono.mp3";
    }
    void showsTheInformation() {
        QFETCH(QString, file);
        const mivelo::TFileModel model = mivelo::test::OpenFixture(file.toStdString());
        const mivelo::TFileInfo info = mivelo::test::InfoOf(model);
        TFormMain form;
        mivelo::TFormAdvancedInfo advanced;
        // Connected before ShowFileInfo, because that one call is expected to fill both windows.
        form.SetAdvancedInfoForm(&advanced);
        form.ShowFileInfo(info);
        QCOMPARE(form.EditType->text(), QString::fromStdString(info.Type));
        // The comparison above would also hold for two empty strings; the prefix shows that there
        // is a real type text.
        QVERIFY(form.EditType->text().startsWith("MPEG "));
        QCOMPARE(form.EditID3->text(), QString::fromStdString(info.Id3));
        QCOMPARE(form.EditCRC->text(), QString::fromStdString(info.Crc));
        QCOMPARE(form.EditLength->text(), QString::fromStdString(info.Length));
        QCOMPARE(form.EditBitrate->text(), QString::fromStdString(info.Bitrate));
        QCOMPARE(form.EditEnding->text(), QString::fromStdString(info.Ending));
        const QColor ending = info.EndingAbrupt ? QColor(255, 0, 0) : QColor(0, 0, 0);
        QCOMPARE(form.EditEnding->palette().color(QPalette::Text), ending);
        // The advanced dialog follows the main window.
        QCOMPARE(advanced.LabelNumberFH->text(), QString::number(model.FrameCount));
    }

    // The rows fit bands of 11 pixels: y / 11 in whole numbers gives 0 for 10, 1 for 11 and 15, 2
    // for 30, and 3 for 33 and 42, and the bands stand for positions 0, 11, 22 and 32. The pair 10
    // and 11 pins the first border.
    void fadePictureSelectsAShape_data() {
        QTest::addColumn<bool>("fadeOut");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("position");
        QTest::newRow("in, top: no fade") << false << 0 << 0;
        QTest::newRow("in, end of first band") << false << 10 << 0;
        QTest::newRow("in, fast") << false << 11 << 11;
        QTest::newRow("in, medium") << false << 30 << 22;
        QTest::newRow("in, gradual at the bottom") << false << 42 << 32;
        QTest::newRow("out, fast") << true << 15 << 11;
        QTest::newRow("out, gradual") << true << 33 << 32;
    }
    void fadePictureSelectsAShape() {
        QFETCH(bool, fadeOut);
        QFETCH(int, y);
        QFETCH(int, position);
        TFormMain form;
        form.show();
        // Without a Layer III file the black pictures are hidden and their groups disabled, so
        // this has to come before the click.
        form.SetFileControlsState(true, true);
        QWidget* image = fadeOut ? form.ImageFadeOutBlack : form.ImageFadeInBlack;
        QSlider* bar = fadeOut ? form.TrackBarFadeOut : form.TrackBarFadeIn;
        // The x of 9 is the middle of the 19 pixels ImageFadeInBlack is wide; the rows vary y
        // alone.
        QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(9, y));
        QCOMPARE(bar->value(), position);
    }

    // One window passes through four states, and what an earlier step set stays in the later
    // pictures, so moving a step changes the pictures after it.
    void screenshots() {
        TFormMain form;
        form.show();
        form.TimeSpinBeginS->Clear();
        form.TimeSpinEndS->Clear();
        form.SetFileControlsState(false, false);
        QVERIFY(mivelo::test::SaveScreenshot(form, "FormMain-NoFile"));

        const mivelo::TFileModel model =
            mivelo::test::OpenFixture("silence-tone-silence-ffmpeg-vbr-mono.mp3");
        form.ShowFileName(QString::fromStdString(model.Path));
        form.ShowFileInfo(mivelo::test::InfoOf(model));
        form.SetFileControlsState(true, true);
        form.TimeSpinEndS->SetValue(1);
        form.ProgressBar->setValue(40);
        QVERIFY(mivelo::test::SaveScreenshot(form, "FormMain-Layer3"));
        form.PageControlTrim->setCurrentIndex(1);
        form.SpinEditBeginF->setValue(12);
        // Written by hand, as no command object is here to work the times out. For scale, 12
        // frames of 1152 samples at 44.1 kHz last 12 * 1152 / 44100 = 0.31 s.
        form.LabelBeginTime->setText("(0.31s)");
        form.LabelEndTime->setText("(10.00s)");
        form.PanelVolumeNormalization->show();
        QVERIFY(mivelo::test::SaveScreenshot(form, "FormMain-Layer3-Frames"));

        // Goes from Layer III straight to Layer II without closing, so the values set above remain
        // while the Layer III controls turn off.
        form.SetFileControlsState(true, false);
        QVERIFY(mivelo::test::SaveScreenshot(form, "FormMain-Layer2"));
    }
};

// Supplies a main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TFormMainTest)
#include "FormMainQtTest.moc"
