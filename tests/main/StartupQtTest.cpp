// The start-up texts and the user's folders and language.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "controls/UrlLabel.h"
#include "dialogs/AboutDialog.h"
#include "gui/GuiFixtures.h"
#include "main/FormMain.h"
#include "main/Startup.h"
#include "platform/SystemLanguage.h"
#include "platform/UserFolders.h"

namespace mivelo {

// Covers what the program sets up before the user can act: window titles and the texts of the
// about box, errors held back until the language is known, the language number and the folders.
// The forms are filled directly by the start-up functions, without a session or an open file.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the others. From here on QStandardPaths answers with test
    // locations, so the settings of the real user are left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void titlesAndAboutTexts() {
        TFormMain main;
        TFormAbout about;
        StartupTexts(main, about);
        StartupFixedTexts(about);
        QVERIFY(main.windowTitle().startsWith(QStringLiteral("Mivelo 2.13 ")));
        QVERIFY(main.windowTitle().endsWith(QStringLiteral("2007")));
        QCOMPARE(about.PanelTitle->text(), QStringLiteral("Mivelo 2.13"));
        QVERIFY(!about.LabelSoftType->text().isEmpty());
        QVERIFY(about.Url_email->URL().endsWith(QStringLiteral("?subject=Mivelo 2.13")));
        const QStringList lines = about.MemoDescription->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0],
                 QStringLiteral("Mivelo can clean up, trim, amplify and fade-in/out your MP3s."));
        // The five lines are three texts with a blank line between them, at indexes 1 and 3.
        QVERIFY(lines[1].isEmpty() && lines[3].isEmpty());
        QCOMPARE(about.MemoDisclaimer->toPlainText().split(QLatin1Char('\n')).size(), 3);
        QCOMPARE(main.TrackBarAmplification->toolTipDuration(), 15000);
        about.show();
        QVERIFY(test::SaveScreenshot(about, QStringLiteral("Startup-About")));
        about.PageControl->setCurrentIndex(1);
        QVERIFY(test::SaveScreenshot(about, QStringLiteral("Startup-About-Disclaimer")));
    }

    // What fails before the start-up language is applied is shown after it,
    // in it; each error once.
    void errorsOfTheStartAreShownInTheLanguageApplied() {
        TStartupErrors errors;
        // Run must catch what the function throws and keep it; an exception that got through would
        // end the test.
        errors.Run(
            [] { throw TUserError(TText::SettingsNotRead, {"/home/u/.config/Mivelo.conf"}); });
        errors.Run([] {});
        errors.Run([] { throw std::runtime_error("as it stands"); });
        TMessageTable english;
        // Set after the error was thrown. The English text can appear only if the error is kept as
        // an id with its argument and turned into words in ShowAll.
        english.Set(TText::SettingsNotRead, "The settings \"%1\" could not be read");
        QStringList shown;
        const auto show = [&](const std::string& text) { shown << QString::fromStdString(text); };
        errors.ShowAll(english, show);
        QCOMPARE(shown,
                 (QStringList{"The settings \"/home/u/.config/Mivelo.conf\" could not be read",
                              "as it stands"}));
        // The list still has two entries after a second call, so errors already shown are not
        // repeated.
        errors.ShowAll(english, show);
        QCOMPARE(shown.size(), 2);
        // The built-in title, exactly.
        QCOMPARE(MainWindowCaption(TMessageTable()),
                 QString::fromUtf8("Mivelo ") + QString::fromLatin1(ProductVersion) +
                     QString::fromUtf8(" - Mivelo 开发组 2007"));
    }

    // Qt Test calls this first and runs primaryLanguage once for each row. An id of -1 marks
    // digits that must be refused with a TUserError.
    void primaryLanguage_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("id");
        // The primary language is the low ten bits of the number: 0x0804 gives 4, and 0x0409 and
        // 0x1009 both give 9, whatever the country.
        QTest::newRow("Chinese, China") << "0804" << 4;
        QTest::newRow("English, United States") << "0409" << 9;
        QTest::newRow("English, Canada") << "1009" << 9;
        QTest::newRow("German") << "0407" << 7;
        QTest::newRow("not a number") << "04x9" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void primaryLanguage() {
        QFETCH(QString, digits);
        QFETCH(int, id);
        if (id < 0) {
            QVERIFY_THROWS_EXCEPTION(TUserError, PrimaryLanguageIdFromHex(digits.toStdString()));
            return;
        }
        QCOMPARE(PrimaryLanguageIdFromHex(digits.toStdString()), id);
    }

    void foldersOfTheUser() {
        const QString folder = QString::fromStdString(ProgramFolder());
        // This folder ends with a slash, so a file name can be appended as it is. The data folder
        // below has none, and its callers must add one.
        QVERIFY(folder.endsWith(QLatin1Char('/')));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QString::fromStdString(PreviewPath()), folder + "Mivelo.preview.mp3");
        const QString data = QString::fromStdString(UserDataFolder());
        QVERIFY(!data.isEmpty() && !data.endsWith(QLatin1Char('/')));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::StartupTest)
#include "StartupQtTest.moc"
