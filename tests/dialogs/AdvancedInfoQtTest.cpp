/*
 * Checks the advanced-information dialog in two ways: its fixed pages, captions and start values,
 * and the values it shows for a file. A fixture is opened into a TFileModel, InfoOf turns that
 * into a TFileInfo, and ShowFileInfo puts it into the widgets, which the tests then read back. One
 * test fills the TFileInfo by hand and so needs no audio file. Each test builds its own form, so
 * no widget state passes from one to the next. A slot ending in _data supplies the rows for the
 * slot of the same name without the ending.
 */
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "controls/ControlTag.h"
#include "dialogs/AdvancedInfoDialog.h"
#include "gui/GuiFixtures.h"

using mivelo::TFormAdvancedInfo;

namespace {

// Copies the item texts in row order, so that one QCOMPARE checks number, order and wording
// together. A list without items gives an empty QStringList.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

} // namespace

class TFormAdvancedInfoTest : public QObject {
    Q_OBJECT
private slots:
    void pagesInOrder() {
        TFormAdvancedInfo form;
        QCOMPARE(form.windowTitle(), QString("高级信息"));
        // Object names and captions are kept in two lists that both run in page order: index 2
        // must be TabSheetID3v1 by name and ID3v1 by caption. A page added or moved in the dialog
        // has to change both.
        const QStringList names{"TabSheetFrames", "TabSheetMisc", "TabSheetID3v1", "TabSheetID3v2",
                                "TabSheetMissingFH"};
        const QStringList captions{"帧", "错误", "ID3v1", "ID3v2", "缺少帧头部"};
        // The count comes first because a failed QCOMPARE leaves the test: with a page missing,
        // widget(i) would be null in the loop.
        QCOMPARE(form.PageControlInfo->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(form.PageControlInfo->widget(i)->objectName(), names[i]);
            QCOMPARE(form.PageControlInfo->tabText(i), captions[i]);
        }
        // text() gives the ampersand of the shortcut letter too, so it belongs to the expected
        // string.
        QCOMPARE(form.ButtonOk->text(), QString("关闭(&C)"));
    }

    void captionsAndStartValues_data() {
        // The column names are the keys QFETCH looks up, and each row must stream its four strings
        // in this order. A row ties a caption label to the value label beside it, both by object
        // name.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("captionText");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("start");
        QTest::newRow("bitrate") << "LabelTextAverageBitrate"
                                 << "平均比特率:"
                                 << "LabelNumberAverageBitrate"
                                 << "0";
        QTest::newRow("frames") << "LabelTextNumberFH"
                                << "帧数:"
                                << "LabelNumberFH"
                                << "0";
        QTest::newRow("memory") << "LabelTextMemoryUsage"
                                << "帧内存使用:"
                                << "LabelMemoryUsage"
                                << "0";
        QTest::newRow("missing") << "LabelTextNumberMissingFH"
                                 << "丢失的帧数:"
                                 << "LabelNumberMissingFH"
                                 << "0";
        QTest::newRow("invalid") << "LabelTextFirstFrameInvalid"
                                 << "第一帧无效:"
                                 << "LabelFirstFrameInvalid"
                                 << "否";
        QTest::newRow("first missing") << "LabelTextFirstFrameMissing"
                                       << "第一帧丢失:"
                                       << "LabelFirstFrameMissing"
                                       << "否";
        QTest::newRow("incomplete") << "LabelTextLastFrameIncomplete"
                                    << "最后一帧不完全:"
                                    << "LabelLastFrameIncomplete"
                                    << "否";
        QTest::newRow("wav") << "LabelTextWAVembedded"
                             << "WAV-内嵌 mp3 文件:"
                             << "LabelWAVembedded"
                             << "否";
    }
    void captionsAndStartValues() {
        QFETCH(QString, caption);
        QFETCH(QString, captionText);
        QFETCH(QString, value);
        QFETCH(QString, start);
        // ShowFileInfo is not called here, so the values compared are the ones the constructor
        // leaves.
        TFormAdvancedInfo form;
        auto* captionLabel = form.findChild<QLabel*>(caption);
        auto* valueLabel = form.findChild<QLabel*>(value);
        // findChild returns null for an unknown name or another widget type; stopping here keeps
        // the lines below from using a null pointer.
        QVERIFY(captionLabel && valueLabel);
        QCOMPARE(captionLabel->text(), captionText);
        QCOMPARE(valueLabel->text(), start);
        QCOMPARE(mivelo::TagOf(captionLabel), 0);
        QCOMPARE(mivelo::TagOf(valueLabel), 1); // a value: never translated
    }

    void tagEditsAreNamedAndReadOnly() {
        TFormAdvancedInfo form;
        for (const char* suffix : {"ID3v1", "ID3v2"}) {
            for (const char* role : {"Title", "Artist", "Album", "Year", "Genre", "Comment"}) {
                // Two suffixes and six roles make twelve edits. Role Title with suffix ID3v1 gives
                // EditTitleID3v1.
                const QString name = QString("Edit%1%2").arg(role, suffix);
                auto* edit = form.findChild<QLineEdit*>(name);
                // The name goes into the message, as the loop would otherwise not tell which edit
                // is absent.
                QVERIFY2(edit, qPrintable(name));
                QVERIFY(edit->isReadOnly());
                QVERIFY(!edit->hasFrame());
            }
        }
    }

    // The values come from the core's information texts of a real analysis.
    void showsTheAnalysis_data() {
        // tagsEnabled is passed to InfoOf, and v2 is the expected state of the ID3v2 page. The
        // last two rows share one file and expect the same v2 with tagsEnabled 1 and 0, so only an
        // influence of that switch could make them differ.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("tagsEnabled");
        QTest::addColumn<bool>("v2");
        QTest::newRow("no tags") << "layer2_crc_48k_stereo.mp2" << 1 << false;
        QTest::newRow("ID3v2") << "silence-tone-silence-ffmpeg-vbr-mono.mp3" << 1 << true;
        QTest::newRow("ID3v2 while tags are off")
            << "silence-tone-silence-ffmpeg-vbr-mono.mp3" << 0 << true;
    }
    void showsTheAnalysis() {
        QFETCH(QString, file);
        QFETCH(int, tagsEnabled);
        QFETCH(bool, v2);
        const mivelo::TFileModel model = mivelo::test::OpenFixture(file.toStdString());
        const mivelo::TFileInfo info = mivelo::test::InfoOf(model, tagsEnabled);
        TFormAdvancedInfo form;
        form.ShowFileInfo(info);
        // The expected texts come from the same model and info the form was given, so this tests
        // the way into the labels and not the analysis itself.
        QCOMPARE(form.LabelNumberFH->text(), QString::number(model.FrameCount));
        QCOMPARE(form.LabelNumberAverageBitrate->text(),
                 QString::fromStdString(info.AverageBitrate));
        // The comparison above would still hold if the unit vanished from info, since both sides
        // would change together; this check pins the unit.
        QVERIFY(form.LabelNumberAverageBitrate->text().endsWith(" Kbps"));
        QCOMPARE(form.LabelMemoryUsage->text(), QString::fromStdString(info.MemoryUsage));
        QCOMPARE(form.LabelNumberMissingFH->text(), QString("0"));
        QCOMPARE(form.LabelWAVembedded->text(), QString("否"));
        // With no header missing the list is not empty: it holds one line that says so.
        QCOMPARE(Lines(form.ListBoxMissingFH), QStringList{"- 无 -"});
        QVERIFY(form.ListBoxInconsistent->count() >= 1);
        // No ID3v1 tag in any of these files.
        QVERIFY(!form.ID3v1.Title->isEnabled());
        // An absent tag is told in the disabled title field, while the artist field stays empty.
        QCOMPARE(form.ID3v1.Title->text(), QString("- 没有找到标签 -"));
        QCOMPARE(form.ID3v1.Artist->text(), QString());
        // The tag pages show what the file has, whatever Ctrl+T says.
        QCOMPARE(form.ID3v2.Title->isEnabled(), v2);
        QCOMPARE(form.ID3v2.Title->text(), QString::fromStdString(info.ID3v2.Title));
    }

    void showingAgainReplacesTheLists() {
        mivelo::TFileInfo info;
        info.Inconsistencies = {"增强设置", "CRC 保护"};
        info.MissingHeaders = {"0:01.00", "0:02.00"};
        TFormAdvancedInfo form;
        form.ShowFileInfo(info);
        // The second call brings one entry for each list after two in the first. If ShowFileInfo
        // appended, the missing headers would read 0:01.00, 0:02.00, 0:03.00 instead of 0:03.00
        // alone.
        info.Inconsistencies = {"- 无 -"};
        info.MissingHeaders = {"0:03.00"};
        form.ShowFileInfo(info);
        QCOMPARE(Lines(form.ListBoxInconsistent), QStringList{"- 无 -"});
        QCOMPARE(Lines(form.ListBoxMissingFH), QStringList{"0:03.00"});
    }

    void closesByButton() {
        TFormAdvancedInfo form;
        form.show();
        // A form that never came up would also be invisible at the end, so it must be seen on
        // screen before the click.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.ButtonOk, Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    void screenshots() {
        const mivelo::TFileModel model =
            mivelo::test::OpenFixture("silence-tone-silence-ffmpeg-vbr-mono.mp3");
        mivelo::TFileInfo info = mivelo::test::InfoOf(model);
        // Long lists and texts show how the pages cope with them: a file with
        // missing headers lists their places instead of "none".
        info.MissingHeaders.clear();
        // Gives ten places, 0:00.27 to 0:09.27, and the dots after them make an eleventh line. The
        // fixed "0:0" only suits one-digit numbers.
        for (int i = 0; i < 10; ++i)
            info.MissingHeaders.push_back("0:0" + std::to_string(i) + ".27");
        info.MissingHeaders.push_back("...");
        TFormAdvancedInfo form;
        form.ShowFileInfo(info);
        form.show();
        for (int page = 0; page < form.PageControlInfo->count(); ++page) {
            // A tab widget shows just its current page, so each one is brought to the front before
            // its picture is taken. The page's object name keeps the file names apart, as in
            // AdvancedInfo-TabSheetMisc.
            form.PageControlInfo->setCurrentIndex(page);
            QVERIFY(mivelo::test::SaveScreenshot(
                form, "AdvancedInfo-" + form.PageControlInfo->widget(page)->objectName()));
        }
    }
};

// The generated main creates the QApplication, which must exist before the first widget. The moc
// file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TFormAdvancedInfoTest)
#include "AdvancedInfoQtTest.moc"
