// The window after Ctrl+G and Ctrl+U: the bottom line names what was written,
// and a click on it after a split opens the tracks' folder on the desktop.
// The options' Cue page holds the tracks' switches.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "controls/RadioGroup.h"
#include "dialogs/OptionsDialog.h"
#include "gui/PreviewFixtures.h"
#include "settings/IniFile.h"
#include "tags/Id3v2Tag.h"

namespace mivelo {

namespace {

// The keys go where a person's keys go: to the control that has the focus.
QWidget* Focused(QWidget& window) {
    // Key events sent by QTest go to the widget they are given, so the focus has to be looked up
    // first. Making the window active is what lets the application report a focus widget inside
    // it.
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    QWidget* focus = QApplication::focusWidget();
    // With no focus widget the window itself takes the key, so keyClick never gets a null pointer.
    return focus ? focus : &window;
}

// A file that can't be opened gives a default-built tag, so a missing track shows up as a failed
// comparison in the caller.
TID3v2 TagOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    TID3v2 tag;
    tag.ReadTag(reinterpret_cast<const uint8_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size()));
    return tag;
}

} // namespace

// Both tests share one temporary folder, which goes away with the test object. Their file names
// must stay distinct.
class CueFeedbackTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void ctrlGAndCtrlUSayWhatTheyWroteAndAClickOpensTheTracksFolder() {
        test::TPreviewWindow w(dir.path());
        // The copy's name matters twice: the sheet is expected beside it as album.cue, and the
        // sheet written by hand below names album.mp3 in its FILE line.
        const QString source =
            test::CopyFixture("silence-tone-silence-lame-64k-mono.mp3", dir.path(), "album.mp3");
        w.commands->OpenSelectedFile(source);
        QVERIFY(w.commands->Session().FileIsOpen());

        QTest::keyClick(Focused(w.form), Qt::Key_G, Qt::ControlModifier);
        QVERIFY2(w.Errors.empty(), w.Errors.empty() ? "" : w.Errors[0].c_str());
        const QString written = w.form.LabelSaveProof->toolTip();
        QVERIFY2(written.contains(dir.filePath("album.cue")), qPrintable(written));
        // isVisibleTo asks whether the label would show if the form did, so it holds even when the
        // form itself is not on screen.
        QVERIFY(w.form.LabelSaveProof->isVisibleTo(&w.form));
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("CueFeedback-SheetWritten")));
        // Nothing to open after a sheet: the click shows no folder.
        QTest::mouseClick(w.form.LabelSaveProof, Qt::LeftButton);
        QVERIFY(w.Desktop.OpenedFolders.isEmpty());

        QFile sheet(dir.filePath("album.cue"));
        // Truncate replaces the sheet that Ctrl+G wrote with one whose tracks and tags are known.
        QVERIFY(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // INDEX times are minutes, seconds and frames, so 00:01:00 starts the second track one
        // second in.
        sheet.write("PERFORMER \"Ann\"\r\nTITLE \"Live\"\r\nFILE \"album.mp3\" MP3\r\n"
                    "  TRACK 01 AUDIO\r\n    TITLE \"First\"\r\n    INDEX 01 00:00:00\r\n"
                    "  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    INDEX 01 00:01:00\r\n");
        // Closing flushes the buffered text to disk, where the split has to find it.
        sheet.close();
        QTest::keyClick(Focused(w.form), Qt::Key_U, Qt::ControlModifier);
        QVERIFY2(w.Errors.empty(), w.Errors.empty() ? "" : w.Errors[0].c_str());
        const QString folder = dir.filePath("Ann - Live");
        const QString line = w.form.LabelSaveProof->toolTip();
        QVERIFY2(line.contains(folder) && line.contains(QStringLiteral("2")), qPrintable(line));
        QVERIFY(w.form.LabelSaveProof->isVisibleTo(&w.form));
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("CueFeedback-Split")));
        // The tracks carry the sheet's tags.
        const TID3v2 second = TagOf(folder + "/02 Second.mp3");
        QCOMPARE(second.Title, std::string("Second"));
        // Track 02 has no PERFORMER of its own, so its artist comes from the sheet's head, as does
        // the album from the head's TITLE.
        QCOMPARE(second.Artist, std::string("Ann"));
        QCOMPARE(second.Album, std::string("Live"));

        QTest::mouseClick(w.form.LabelSaveProof, Qt::LeftButton);
        // The whole list is compared, so exactly one folder may have been opened.
        QCOMPARE(w.Desktop.OpenedFolders, QStringList{folder});
        QVERIFY(w.Informations.empty());
    }

    // The switches of the Cue page, changed by keys and stored on OK.
    void theCuePageStoresTheTrackSwitches() {
        TIniFile registry(dir.filePath("options.ini").toStdString());
        TFormOptions options(registry);
        options.show();
        auto* pages = options.findChild<QTabWidget*>(QStringLiteral("PageControlOptions"));
        QVERIFY(pages);
        pages->setCurrentWidget(options.findChild<QWidget*>(QStringLiteral("TabSheetCue")));
        auto* tags = options.findChild<QCheckBox*>(QStringLiteral("CheckBoxCueTrackTags"));
        auto* trim = options.findChild<QCheckBox*>(QStringLiteral("CheckBoxCueTrimSilence"));
        auto* frames = options.findChild<TRadioGroup*>(QStringLiteral("RadioGroupCueFrames"));
        QVERIFY(tags && trim && frames);
        // These are the defaults of an empty store. Each switch is then changed, so a value left
        // unstored can't pass for a stored one.
        QVERIFY(tags->isChecked());
        QVERIFY(!trim->isChecked());
        QCOMPARE(frames->ItemIndex(), 0);
        QVERIFY(test::SaveScreenshot(options, QStringLiteral("CueFeedback-OptionsCuePage")));
        tags->setFocus();
        QTest::keyClick(tags, Qt::Key_Space);
        trim->setFocus();
        QTest::keyClick(trim, Qt::Key_Space);
        frames->SetItemIndex(1);
        options.ButtonOK->click();
        const TSettings stored = options.Settings();
        QVERIFY(!stored.CheckBoxCueTrackTags);
        QVERIFY(stored.CheckBoxCueTrimSilence);
        QCOMPARE(stored.RadioGroupCueFrames, 1);
        // Each fallback differs from the expected value, so a missing key fails the test. A ticked
        // box is stored as -1, an unticked one as 0.
        QCOMPARE(registry.ReadInteger(SettingsSection, "CheckBoxCueTrackTags", -1), 0);
        QCOMPARE(registry.ReadInteger(SettingsSection, "CheckBoxCueTrimSilence", 0), -1);
        QCOMPARE(registry.ReadInteger(SettingsSection, "RadioGroupCueFrames", 0), 1);
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::CueFeedbackTest)
#include "CueFeedbackQtTest.moc"
