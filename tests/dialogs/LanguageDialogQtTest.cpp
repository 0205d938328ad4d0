// The language dialog and the start-up notice as a user of the English
// window meets them: the dialog opened and driven by keys, its errors in
// real message boxes, over the desktop's own settings store made unwritable
// (its folder lies under a regular file, which no rights can get past).
#include <functional>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "dialogs/LanguageDialog.h"
#include "gui/GuiFixtures.h"
#include "gui/ProgramFixture.h"
#include "main/Startup.h"
#include "platform/RegistryStore.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

std::string ShippedFile(const char* language) {
    return std::string(MIVELO_LANGUAGE_DIR "/") + language + LanguageExtension;
}

bool HasCJK(const QString& text) {
    return text.contains(
        QRegularExpression(QStringLiteral("[\\x{2e80}-\\x{9fff}\\x{ff00}-\\x{ffef}]")));
}

// Every message box that comes up while it lives: its text kept, a
// screenshot taken, and closed by the Return key, as a user would.
class TBoxReader : public QObject {
public:
    explicit TBoxReader(QString shotPrefix) : prefix_(std::move(shotPrefix)) {
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || ++settled_ < 5) return;
            settled_ = 0;
            Texts << box->text();
            test::SaveScreenshot(*box, prefix_ + QString::number(Texts.size()));
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll_.start();
    }
    QStringList Texts;

private:
    QString prefix_;
    QTimer poll_;
    int settled_ = 0;
};

} // namespace

class LanguageDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The desktop store's files go where a regular file stands: the folder
    // can never be made, so every write of the store fails as the
    // platform's store fails, for root as well.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        const QString blocker = dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a file, not a folder");
        file.close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           blocker + QStringLiteral("/settings"));
    }

    // The errors of the dialog in the English window, in English: the
    // language chosen that cannot be stored, a download that fails and the
    // file then missing, a template that can be neither written nor removed.
    void errorsSpeakTheLanguageShown_data() {
        QTest::addColumn<QString>("before");   // the language applied first
        QTest::addColumn<QString>("keys");     // typed into the language list
        QTest::addColumn<bool>("templateDir"); // a folder where the template goes
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("menuOpen");
        const QString folder = dir.filePath(QStringLiteral("program/"));
        QTest::newRow("the language chosen cannot be stored")
            << ""
            << "E" << false
            << QStringList{QStringLiteral("The setting \"Mivelo\\Language\" could not be saved")}
            << "&Open";
        QTest::newRow("no download, then no file")
            << "English"
            << "G" << false
            << QStringList{QStringLiteral(
                               "The language file could not be downloaded\n"
                               "https://mivelo.example.org/ini/German.Mivelo.ini\n\n"
                               "Please check that you are connected to the Internet. If the "
                               "error persists, try again later."),
                           folder + QStringLiteral("German.Mivelo.ini not found")}
            << "&Open";
        QTest::newRow("the template can be neither written nor removed")
            << "English"
            << "" << true
            << QStringList{folder + QStringLiteral("English.Mivelo.ini - "),
                           "\"" + folder + QStringLiteral("English.Mivelo.ini\" - ")}
            << "&Open";
    }
    void errorsSpeakTheLanguageShown() {
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(bool, templateDir);
        QFETCH(QStringList, boxes);
        QFETCH(QString, menuOpen);
        QDir(dir.filePath(QStringLiteral("program"))).removeRecursively();
        test::TProgram p(dir.path());
        p.UseInstalledFolder();
        if (!before.isEmpty()) p.language.LoadLanguageFile(ShippedFile(qPrintable(before)));
        if (templateDir) QVERIFY(QDir().mkpath(dir.filePath("program/English.Mivelo.ini/kept")));

        TRegistryStore store;
        TFormLanguage dialog(p.language, store, p.fakeNetwork, &p.options);
        dialog.SetProgramFolder(p.ProgramFolder());
        dialog.SetInstalledFolder(MIVELO_LANGUAGE_DIR "/");
        const QString shot = QStringLiteral("language-dialog-%1-")
                                 .arg(QString::fromLatin1(QTest::currentDataTag())
                                          .replace(QRegularExpression("[^a-z]+"), "-"));
        TBoxReader reader(shot + QStringLiteral("box"));
        QString label;
        bool focused = false;
        // Driven once the dialog is the window on top: boxes it shows as it
        // opens come and go first.
        QTimer driver;
        driver.setInterval(20);
        connect(&driver, &QTimer::timeout, &dialog, [&] {
            if (QApplication::activeModalWidget() != &dialog) return;
            driver.stop();
            QApplication::setActiveWindow(&dialog);
            dialog.ComboBoxLanguage->setFocus();
            focused = QApplication::focusWidget() == dialog.ComboBoxLanguage;
            if (focused) {
                if (!keys.isEmpty()) QTest::keyClicks(QApplication::focusWidget(), keys);
                label = dialog.LabelLanguage->text();
                test::SaveScreenshot(dialog, shot + QStringLiteral("dialog"));
                // The dialog active again once the boxes are gone, as the
                // window system makes it.
                QApplication::setActiveWindow(&dialog);
                if (QWidget* focus = QApplication::focusWidget())
                    QTest::keyClick(focus, Qt::Key_Escape);
            }
            // Closed in any case, so that a failure cannot hang the run.
            dialog.reject();
        });
        driver.start();
        dialog.exec();
        QCoreApplication::processEvents();
        QVERIFY(focused);
        // The dialog speaks the language it leaves the window in.
        QCOMPARE(label, QStringLiteral("Please choose your language:"));
        QCOMPARE(reader.Texts.size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i) {
            QVERIFY2(!HasCJK(reader.Texts[i]), qPrintable(reader.Texts[i]));
            QVERIFY2(boxes[i].endsWith(QStringLiteral(" - ")) ? reader.Texts[i].startsWith(boxes[i])
                                                              : reader.Texts[i] == boxes[i],
                     qPrintable(reader.Texts[i]));
        }
        QCOMPARE(p.main.MenuOpen->text(), menuOpen);
        QCOMPARE(p.language.CurrentLanguage(), std::string("English"));
        // Nothing the dialog left in the program folder but what was there.
        QCOMPARE(QFileInfo::exists(dir.filePath("program/English.Mivelo.ini/kept")), templateDir);
    }

    // The sixth start of a German user, to whom the first start gave the
    // shipped English file: the window's title and the notice in English,
    // and the start count the store refuses told in English as well.
    void theNoticeOfAnEnglishWindow() {
        QTemporaryDir own;
        test::TProgram p(own.path());
        p.UseInstalledFolder();
        constexpr int German = 7;
        QVERIFY(p.language.LoadStartupLanguage(German));
        QCOMPARE(p.language.CurrentLanguage(), std::string("English"));
        QCOMPARE(p.main.windowTitle(), QStringLiteral("Mivelo 2.13 - Mivelo team 2007"));
        test::SaveScreenshot(p.main, QStringLiteral("english-first-start-main"));

        // Five starts counted already; the store then fails.
        p.registry.WriteInteger(SettingsSection, RegistryValue::LocaleMessageCounter, 5);
        TBoxReader reader(QStringLiteral("english-language-notice"));
        QStringList reported, opened;
        QVERIFY(ShowLanguageNotice(
            p.registry, p.language.Messages(), German, p.language.InstalledFolder(),
            [&](const std::string& text) {
                return QMessageBox::information(
                           &p.main, QStringLiteral("Mivelo"), QString::fromStdString(text),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
            },
            [&](const std::string& url) { opened << QString::fromStdString(url); }));
        QCOMPARE(reader.Texts,
                 QStringList{QStringLiteral(
                     "Mivelo has language files for many languages (Hungarian, Japanese, Polish, "
                     "German, French, Italian, Russian, Spanish, Czech, Chinese, Bulgarian, "
                     "Swedish...)\n\nDo you want more information?")});
        // Return is the box's default button, Yes.
        QCOMPARE(opened, QStringList{"https://mivelo.example.org/MiveloLocalization.html"});

        TRegistryStore failing;
        ShowLanguageNotice(
            failing, p.language.Messages(), German, p.language.InstalledFolder(),
            [](const std::string&) { return false; }, [](const std::string&) {},
            [&](const std::string& text) { reported << QString::fromStdString(text); });
        QCOMPARE(reported, QStringList{QStringLiteral(
                               "The setting \"Mivelo\\LocaleMessageCounter\" could not be saved")});
    }

    // The same first start of a Chinese user keeps the built-in title and the
    // notice's built-in words.
    void theNoticeOfTheBuiltInTexts() {
        QTemporaryDir own;
        test::TProgram p(own.path());
        p.UseInstalledFolder();
        QVERIFY(!p.language.LoadStartupLanguage(ChineseLanguageId));
        QCOMPARE(p.main.windowTitle(), QString::fromUtf8("Mivelo 2.13 - Mivelo 开发组 2007"));
        test::SaveScreenshot(p.main, QStringLiteral("chinese-first-start-main"));
        p.formLanguage.show();
        QCOMPARE(p.formLanguage.LabelLanguage->text(), QString::fromUtf8("请选择您的语言:"));
        test::SaveScreenshot(p.formLanguage, QStringLiteral("chinese-language-dialog"));
        p.formLanguage.hide();
        // The notice in the built-in texts, as a German user who chose
        // them would read it where no file is installed.
        TIniFile registry(own.filePath("notice.ini").toStdString());
        registry.WriteInteger(SettingsSection, RegistryValue::LocaleMessageCounter, 5);
        QString asked;
        QVERIFY(ShowLanguageNotice(
            registry, p.language.Messages(), 7, "",
            [&](const std::string& text) {
                asked = QString::fromStdString(text);
                return false;
            },
            [](const std::string&) {}));
        QCOMPARE(asked, QString::fromUtf8("Mivelo 有多种可用的语言文件 (Hungarian, Japanese, "
                                          "Polish, German, French, Italian, Russian, Spanish, "
                                          "Czech, Chinese, Bulgarian, Swedish...)\n\n"
                                          "您想要获取更多信息吗？"));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::LanguageDialogTest)
#include "LanguageDialogQtTest.moc"
