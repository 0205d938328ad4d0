// A file tagged on a Chinese system, shown by the advanced information
// dialog as the window shows it.
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fstream>
#include <iterator>

#include "dialogs/AdvancedInfoDialog.h"
#include "gui/GuiFixtures.h"

namespace {

// A fixture with an ID3v1 tag whose texts are GBK, as the taggers of Chinese
// systems wrote them.
std::string WriteGBKTaggedFile(const QTemporaryDir& dir) {
    std::ifstream in(mivelo::test::FixturePath("silence-tone-silence-lame-64k-mono.mp3"),
                     std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string tag(128, '\0');
    const auto put = [&](size_t at, const char* text) {
        std::memcpy(&tag[at], text, std::strlen(text));
    };
    put(0, "TAG");
    put(3, "\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2"); // 中文标题
    put(33, "\xD6\xDC\xBD\xDC\xC2\xD7");        // 周杰伦
    put(63, "\xD2\xB6\xBB\xDD\xC3\xC0");        // 叶惠美
    put(93, "2003");
    put(97, "Mot\xF6rhead"); // a Latin-1 text beside them
    tag[127] = static_cast<char>(255);
    const std::string path = dir.filePath("gbk.mp3").toStdString();
    std::ofstream(path, std::ios::binary) << bytes << tag;
    return path;
}

} // namespace

class TLegacyTagTextsTest : public QObject {
    Q_OBJECT
private slots:
    void chineseTagTextsShowInTheWindow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = WriteGBKTaggedFile(dir);
        const mivelo::TFileModel model =
            mivelo::OpenFile(path, mivelo::TAnalysisOptions{}, mivelo::QuietCaller());
        QCOMPARE(model.ID3v1Size, 128u);
        mivelo::TFormAdvancedInfo form;
        form.ShowFileInfo(mivelo::test::InfoOf(model));
        QCOMPARE(form.ID3v1.Title->text(), QString("中文标题"));
        QCOMPARE(form.ID3v1.Artist->text(), QString("周杰伦"));
        QCOMPARE(form.ID3v1.Album->text(), QString("叶惠美"));
        QCOMPARE(form.ID3v1.Comment->text(), QString("Motörhead"));
        form.show();
        form.PageControlInfo->setCurrentWidget(form.TabSheetID3v1);
        QVERIFY(mivelo::test::SaveScreenshot(form, "AdvancedInfo-ID3v1-GBK"));

        // With the tag code page set to ISO-8859-1 the bytes read as Latin-1.
        static const mivelo::TMessageTable messages;
        form.ShowFileInfo(mivelo::BuildFileInfo(model, messages, mivelo::YesNoFrom(messages), 1,
                                                mivelo::TCodePage::Western));
        QCOMPARE(form.ID3v1.Title->text(), QString("ÖÐÎÄ±êÌâ"));
        QCOMPARE(form.ID3v1.Comment->text(), QString("Motörhead"));
    }
};

QTEST_MAIN(TLegacyTagTextsTest)
#include "LegacyTagTextsQtTest.moc"
