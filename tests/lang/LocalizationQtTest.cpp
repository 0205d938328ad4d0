// Language files applied to the whole program: the template round trip over
// every form, the shipped files, the rules of applying single keys, the
// start-up search, the layout after long texts, and the language dialog with
// its download against a local HTTP server.
#include <functional>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "controls/ControlTag.h"
#include "controls/FormTexts.h"
#include "controls/LevelStrip.h"
#include "controls/RadioGroup.h"
#include "controls/UrlLabel.h"
#include "edit/SizeEstimate.h"
#include "gui/GuiFixtures.h"
#include "gui/PreviewFixtures.h"
#include "gui/ProgramFixture.h"
#include "lang/CommaText.h"
#include "main/GuiCaller.h"
#include "platform/Download.h"
#include "platform/QtTranslation.h"

namespace mivelo {

namespace {

using TTexts = QMap<QString, QString>;

// The language dialog is not in the list, so AllTexts and the comparisons built on it say nothing
// about its texts.
QList<QWidget*> TranslatedForms(test::TProgram& p) {
    return {&p.main, &p.options, &p.advancedInfo, &p.about};
}

// Every text a language file can reach, by form and component.
TTexts AllTexts(test::TProgram& p) {
    // Keys have the form "FormMain/MenuOpen", with "Hint", "Items" or "Copy" appended for a
    // component's further texts. Messages and the two file dialogs' texts have keys without a
    // slash, and the tests use that to tell them from components.
    TTexts texts;
    for (QWidget* form : TranslatedForms(p)) {
        const QString prefix = form->objectName() + '/';
        texts[prefix + "Caption"] = form->windowTitle();
        for (QObject* c : form->findChildren<QObject*>()) {
            // A component without a name or without the tag property is skipped, so a new control
            // must have both to be covered by these comparisons.
            if (c->objectName().isEmpty() || !c->property(TagProperty).isValid()) continue;
            // findChildren also goes down into dialogs owned by the form. Their widgets belong to
            // another window and would otherwise be recorded a second time under the wrong form.
            if (auto* w = qobject_cast<QWidget*>(c); w && w->window() != form) continue;
            const QString key = prefix + c->objectName();
            QString text;
            if (ComponentText(c, text)) texts[key] = text;
            if (auto* w = qobject_cast<QWidget*>(c)) texts[key + "Hint"] = w->toolTip();
            if (auto* g = qobject_cast<TRadioGroup*>(c))
                texts[key + "Items"] = g->Items().join('|');
            if (auto* m = qobject_cast<QPlainTextEdit*>(c)) texts[key] = m->toPlainText();
            // Each item gets its own key, so a difference names the item that changed and not just
            // the box.
            if (auto* combo = qobject_cast<QComboBox*>(c))
                for (int i = 0; i < combo->count(); ++i)
                    texts[key + "Items" + QString::number(i)] = combo->itemText(i);
        }
        // The menu item for copying is reached through its label here and stored under the label's
        // name, which gives keys such as "UrlLabelCopy".
        for (TUrlLabel* label : form->findChildren<TUrlLabel*>())
            texts[prefix + label->objectName() + "Copy"] = label->CopyItem()->text();
    }
    // Messages are not components but entries of the caller's table, so they are read by index.
    const TMessageTable& m = p.commands->Caller().Messages();
    for (int i = 0; i < MessageCount; ++i)
        texts[QStringLiteral("message%1").arg(i)] = QString::fromStdString(m.Text(TMessage(i)));
    for (int i = 0; i < MessageStringCount; ++i)
        texts[QStringLiteral("string%1").arg(i)] = QString::fromStdString(m.String(i));
    texts["OpenDialogTitle"] = p.commands->OpenDialogTitle;
    texts["OpenDialogFilter"] = p.commands->OpenDialogFilter;
    texts["SaveDialogTitle"] = p.commands->SaveDialogTitle;
    texts["SaveDialogFilter"] = p.commands->SaveDialogFilter;
    return texts;
}

// Compares in one direction: a key found only in b is not reported, and a key missing from b
// counts as an empty text. Pass the expected texts as a. A line reads "FormMain/MenuOpen: old ->
// new", ready for a failure message.
QStringList Differences(const TTexts& a, const TTexts& b) {
    QStringList diff;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (b.value(it.key()) != it.value())
            diff << it.key() + ": " + it.value() + " -> " + b.value(it.key());
    return diff;
}

// Looks for a character from U+4E00 to U+9FFF. Chinese punctuation such as U+3002 lies outside
// that range, so a text of punctuation alone does not count as Chinese.
bool HasChinese(const std::string& text) {
    return QString::fromStdString(text).contains(
        QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
}

// The folder macro has to be a string literal, because it is joined with "/" at compile time.
std::string ShippedFile(const char* language) {
    return std::string(MIVELO_LANGUAGE_DIR "/") + language + LanguageExtension;
}

// A failed QVERIFY marks the running test as failed but returns only from this helper, so the
// caller continues. The file is flushed and closed when it goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Answers GET requests by path: a language file, a web page, 404, or no
// answer at all.
class THttpServer : public QTcpServer {
public:
    // Bodies by request path, such as "/ini/German.Mivelo.ini". A path that is not in the map is
    // answered with 404.
    QMap<QString, QByteArray> Files;
    QString SilentPath;
    // The paths in order of arrival, including those that get 404 or no answer, so a test can tell
    // that nothing was asked for twice.
    QStringList Requests;
    // Called as each request arrives, while the client waits for the answer.
    std::function<void()> OnRequest;

    // Everything runs in the test's own thread through signals, so the server answers only while
    // an event loop runs. A downloader that waited without one would never get its reply.
    THttpServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, not just one per signal.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // The socket is the context object as well, so the handler is dropped with it and
                // cannot run on a deleted socket.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // A request line "GET /ini/x HTTP/1.1" split at blanks has the path at index
                    // 1. For a shorter line value() gives an empty path instead of failing.
                    const QString path = QString::fromLatin1(request.split(' ').value(1));
                    Requests << path;
                    // Must come before the answer is written, since tests use it to look at the
                    // state of a download still under way.
                    if (OnRequest) OnRequest();
                    if (path == SilentPath) return; // never answers
                    const auto found = Files.constFind(path);
                    const QByteArray body = found == Files.constEnd() ? "missing" : *found;
                    // The length is that of the byte array, so a letter such as Ö counts as the
                    // two bytes it takes in UTF-8.
                    socket->write(QByteArray(found == Files.constEnd()
                                                 ? "HTTP/1.1 404 Not Found\r\n"
                                                 : "HTTP/1.1 200 OK\r\n") +
                                  "Content-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending data has been sent, so the client still
                    // receives the whole body.
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

} // namespace

// Runs the real forms of a TProgram built on a temporary folder. Most tests record the texts with
// AllTexts, load a language file, and compare. Dialogs block in their own event loop, so a test
// queues a timer first and then opens the dialog; the timer's code acts inside it and closes it.
class LocalizationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Hands out a copy, so that nothing a test does can reach the fixture. The old copy is removed
    // first because QFile::copy does not overwrite an existing file.
    QString Song() {
        const QString song = dir.filePath("song.mp3");
        QFile::remove(song);
        QFile::copy(
            QString::fromStdString(test::FixturePath("silence-tone-silence-lame-64k-mono.mp3")),
            song);
        return song;
    }

private slots:
    // Qt Test calls this before each test function and before each row of a data-driven one.
    // Emptying the folder keeps settings and language files of one test from deciding what the
    // next one finds at start-up.
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Written, then read back after another language: every text returns.
    void templateRoundTripsEveryText() {
        test::TProgram p(dir.path());
        // Taken before any file is loaded, so these are the built-in texts, the ones the template
        // is about to be written from.
        const TTexts builtIn = AllTexts(p);
        p.language.WriteEnglishTemplate();
        const std::string templ = EnglishTemplatePath(p.ProgramFolder());
        QVERIFY(QFile::exists(QString::fromStdString(templ)));
        const QString saved = dir.filePath("Saved.Mivelo.ini");
        QFile::copy(QString::fromStdString(templ), saved);

        // English goes in between so that nearly all texts differ from the built-in ones. Without
        // that step the second load would pass even if it changed nothing.
        p.language.LoadLanguageFile(ShippedFile("English"));
        const TTexts english = AllTexts(p);
        QCOMPARE(english["FormMain/MenuOpen"], QStringLiteral("&Open"));
        p.language.LoadLanguageFile(saved.toStdString());
        const QStringList diff = Differences(builtIn, AllTexts(p));
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join('\n')));
        // English changed everything Chinese.
        for (auto it = builtIn.begin(); it != builtIn.end(); ++it) {
            // "FormMain/MenuOpen" gives "MenuOpen". A message key has no slash and gives an empty
            // name, which leaves the component null and the text subject to the check.
            const QString name = it.key().section('/', 1);
            QObject* component = name.isEmpty() ? nullptr : p.main.findChild<QObject*>(name);
            // Components whose tag marks them as showing a value are excused, since a language
            // file does not translate them.
            const bool value =
                component && !IsTranslatableTag(TagOf(component)) && !it.key().endsWith("Hint");
            if (HasChinese(it.value().toStdString()) && !value)
                QVERIFY2(english[it.key()] != it.value(), qPrintable(it.key()));
        }
    }

    // The shipped English file has every key of the template, translated
    // wherever the template's value is Chinese; the Chinese file is the
    // template of the built-in texts.
    void shippedFilesMatchTheTemplate() {
        test::TProgram p(dir.path());
        p.language.WriteEnglishTemplate();
        TIniFile templ(EnglishTemplatePath(p.ProgramFolder()), true);
        TIniFile english(ShippedFile("English"), true);
        TIniFile chinese(ShippedFile("Chinese_Simplified"), true);
        int keys = 0;
        for (const std::string& section : templ.Sections())
            for (const std::string& key : templ.Keys(section)) {
                // Counted so that the check after the loops can tell a full template from one that
                // came out empty.
                ++keys;
                const std::string where = section + "/" + key;
                QVERIFY2(english.ValueExists(section, key), where.c_str());
                const std::string value = templ.ReadString(section, key, "");
                // The template's own value is the default here, so a key that is missing or left
                // in Chinese fails in the same way.
                if (HasChinese(value))
                    QVERIFY2(english.ReadString(section, key, value) != value, where.c_str());
                // The global section is left out of this comparison. The "?" default makes an
                // absent key differ from the template's value.
                if (section != GlobalSection)
                    QVERIFY2(chinese.ReadString(section, key, "?") == value, where.c_str());
            }
        // With an empty template the loops above would run zero times and prove nothing.
        QVERIFY(keys > 200);
        // The English file holds nothing the template lacks.
        for (const std::string& section : english.Sections())
            for (const std::string& key : english.Keys(section))
                QVERIFY2(templ.ValueExists(section, key), (section + "/" + key).c_str());
    }

    void englishFitsEveryForm() {
        test::TProgram p(dir.path());
        p.language.LoadLanguageFile(ShippedFile("English"));
        QCOMPARE(p.language.CurrentLanguage(), std::string("English"));
        QCOMPARE(p.main.EditName->text(), QStringLiteral("- No file open -"));
        QCOMPARE(p.main.windowTitle(), QStringLiteral("Mivelo 2.13 - Mivelo team 2007"));
        // A value label, but a message: the about box's credit.
        QCOMPARE(p.about.LabelSoftType->text(),
                 QString::fromUtf8("Freeware · built on Qt and libmpg123"));
        // Events are processed first so that pending layout and painting are done before the form
        // is photographed and measured. A failed check leaves only the lambda, and the later forms
        // are still examined.
        const auto check = [](QWidget& form, const QString& shot) {
            QCoreApplication::processEvents();
            test::SaveScreenshot(form, shot);
            const QStringList clipped = test::ClippedTexts(form);
            QVERIFY2(clipped.isEmpty(), qPrintable(shot + ": " + clipped.join(", ")));
        };
        check(p.main, "english-main-no-file");
        // The main window is checked a second time with a file open, because its fields then hold
        // longer texts than before.
        p.commands->OpenSelectedFile(Song());
        QVERIFY(p.Errors.empty());
        check(p.main, "english-main-file-open");
        QVERIFY(!p.main.EditType->text().isEmpty());
        // The information's short fields show their words whole.
        for (QLineEdit* field : {p.main.EditEnding, p.main.EditCRC, p.main.EditID3}) {
            // The width left for text is the contents width less the frame on both sides: with a
            // field 80 wide and a frame of 2, a text may take up to 76.
            const int room = field->contentsRect().width() -
                             2 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            QVERIFY2(field->fontMetrics().horizontalAdvance(field->text()) <= room,
                     qPrintable(field->objectName() + ": " + field->text()));
        }
        p.options.show();
        // Each page is brought to the front before it is checked.
        for (int i = 0; i < p.options.PageControlOptions->count(); ++i) {
            p.options.PageControlOptions->setCurrentIndex(i);
            check(p.options, QStringLiteral("english-options-%1-%2")
                                 .arg(i)
                                 .arg(p.options.PageControlOptions->widget(i)->objectName()));
        }
        p.options.hide();
        // The main window's fitting leaves the dialogs it owns alone: they
        // keep their type and their whole texts.
        for (QWidget* dialog :
             {static_cast<QWidget*>(&p.options), static_cast<QWidget*>(&p.advancedInfo)})
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                // Fitting a text could mean a smaller type or a cut ending. This line rules out
                // the first, and the search for U+2026, the ellipsis, rules out the second.
                QCOMPARE(label->font().pointSize(), dialog->font().pointSize());
                QVERIFY2(!label->text().contains(QChar(0x2026)), qPrintable(label->text()));
            }
        p.advancedInfo.show();
        for (int i = 0; i < p.advancedInfo.PageControlInfo->count(); ++i) {
            p.advancedInfo.PageControlInfo->setCurrentIndex(i);
            check(p.advancedInfo, QStringLiteral("english-advanced-info-%1").arg(i));
        }
        p.advancedInfo.hide();
        p.about.show();
        check(p.about, "english-about");
        // The disclaimer shows whole lines, at its start and scrolled to its
        // end: none runs over the lower edge.
        p.about.PageControl->setCurrentIndex(1);
        QPlainTextEdit* memo = p.about.MemoDisclaimer;
        QCoreApplication::processEvents();
        // Returns a description of the first line that is cut by the lower edge, or an empty
        // string. It is called again after scrolling because cursorRect gives positions relative
        // to the visible part.
        const auto lineOverTheEdge = [memo]() -> QString {
            const int view = memo->viewport()->height();
            for (QTextCursor c(memo->document()); !c.atEnd();
                 c.movePosition(QTextCursor::NextCharacter)) {
                const QRect r = memo->cursorRect(c);
                // With a view of 100, a line at 90..105 is reported, one at 84..99 fits, and one
                // at 100..115 starts outside and does not count. QRect's bottom is the last row
                // inside it, hence the ">=".
                if (r.top() < view && r.bottom() >= view)
                    return QStringLiteral("a line at %1..%2 in a view of %3")
                        .arg(r.top())
                        .arg(r.bottom())
                        .arg(view);
            }
            return QString();
        };
        test::SaveScreenshot(p.about, QStringLiteral("english-about-disclaimer"));
        QVERIFY2(lineOverTheEdge().isEmpty(), qPrintable(lineOverTheEdge()));
        // The lower edge may fall differently at the end of the text than at its start, so both
        // positions are tried.
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        test::SaveScreenshot(p.about, QStringLiteral("english-about-disclaimer-end"));
        QVERIFY2(lineOverTheEdge().isEmpty(), qPrintable(lineOverTheEdge()));
        p.about.PageControl->setCurrentIndex(0);
        p.about.hide();
        p.formLanguage.show();
        check(p.formLanguage, "language-dialog");
    }

    // Texts three times as long: the dialogs grow to show them whole.
    void longTextsGrowTheDialogs() {
        test::TProgram p(dir.path());
        // The template serves as a list of all the keys; its values are then lengthened in place
        // and loaded as a language file.
        p.language.WriteEnglishTemplate();
        TIniFile file(EnglishTemplatePath(p.ProgramFolder()));
        for (const char* section : {"FormMain", "FormOptions", "FormAdvancedInfo", "FormAbout"})
            for (const std::string& key : file.Keys(section)) {
                const std::string value = file.ReadString(section, key, "");
                // These values are lists. Each item is lengthened by itself, because repeating the
                // whole value would add items instead of making them longer.
                if (key.ends_with("Items") || key.starts_with("Memo")) {
                    std::vector<std::string> items = ReadCommaText(value);
                    // The right side is built before it is appended, so "a" becomes "a a a".
                    for (std::string& item : items) item += " " + item + " " + item;
                    WriteCommaTextValue(file, section, key, items);
                } else if (!key.ends_with("Hint") && key != "Caption" && key != "UrlLabelCopy") {
                    // The main window has a fixed size: twice as long there.
                    const bool main = std::string(section) == "FormMain";
                    file.WriteString(section, key, value + " " + value + (main ? "" : " " + value));
                }
            }
        // Read before the load, as the sizes the dialogs must outgrow.
        const QSize options = p.options.size(), info = p.advancedInfo.size(),
                    about = p.about.size();
        p.language.LoadLanguageFile(EnglishTemplatePath(p.ProgramFolder()));
        // Walks through the pages of a form and looks for clipped texts on each. The form is
        // hidden again at the end, so that the next one is examined alone.
        const auto check = [](QWidget& form, QTabWidget* pages, const QString& shot) {
            form.show();
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                QCoreApplication::processEvents();
                test::SaveScreenshot(form, shot + QString::number(i));
                const QStringList clipped = test::ClippedTexts(form);
                QVERIFY2(clipped.isEmpty(), qPrintable(shot + ": " + clipped.join(", ")));
            }
            form.hide();
        };
        check(p.main, p.main.PageControlTrim, "long-texts-main-");
        check(p.options, p.options.PageControlOptions, "long-texts-options-");
        check(p.advancedInfo, p.advancedInfo.PageControlInfo, "long-texts-advanced-info-");
        check(p.about, p.about.PageControl, "long-texts-about-");
        QVERIFY(p.options.width() > options.width());
        QVERIFY(p.advancedInfo.width() > info.width());
        // Unlike the two dialogs above, the about box may already be wide enough, so it only must
        // not shrink.
        QVERIFY(p.about.width() >= about.width());
    }

    void singleKeysChangeOnlyTheirText() {
        test::TProgram p(dir.path());
        // The state before the load is the base for the expected one: whatever the file does not
        // name has to remain as it was.
        const TTexts before = AllTexts(p);
        const QString path = dir.filePath("Only.Mivelo.ini");
        // The two values "never" belong to components that show values, so they must not turn up
        // anywhere. The items "a b" are split at the blank, and the two commas before "x" leave
        // the first two messages alone.
        WriteFile(path, "[FormMain]\r\nMenuOpen=Open\r\nMessageStrings=,,x\r\n"
                        "LabelBeginTime=never\r\nEditName=never\r\n"
                        "[FormOptions]\r\nRadioGroupCueSplitItems=a b\r\nLabelCue2=\r\n"
                        "CheckBoxSaveWAVHint=tip\r\n");
        p.language.LoadLanguageFile(path.toStdString());
        // Starts as a full copy and changes four entries, so a stray change in another text is
        // caught as well.
        TTexts expected = before;
        expected["FormMain/MenuOpen"] = "Open";
        expected["string2"] = "x";
        expected["FormOptions/RadioGroupCueSplitItems"] = "a|b";
        expected["FormOptions/LabelCue2"] = ""; // an empty value empties the text
        const QStringList diff = Differences(expected, AllTexts(p));
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join('\n')));
        // A control without a hint gets none; a value label is never translated.
        QVERIFY(p.options.findChild<QWidget*>("CheckBoxSaveWAV")->toolTip().isEmpty());
        // The language's name comes from the file's name, even when it is no language on the list.
        QCOMPARE(p.language.CurrentLanguage(), std::string("Only"));
    }

    // The add-silence lists are made of messages: a language file that
    // translates those and not the lists still changes them; the choice made
    // stays, and keys pick from the translated list.
    void theSilenceListsFollowTheMessages() {
        test::TProgram p(dir.path());
        auto* begin = p.options.findChild<QComboBox*>("ComboBoxAddSilenceBeginning");
        auto* end = p.options.findChild<QComboBox*>("ComboBoxAddSilenceEnd");
        QVERIFY(begin && end);
        QCOMPARE(begin->itemText(1), QString::fromUtf8("0.1 秒"));
        // Makes a choice before the load, to see afterwards that the index stays while the text
        // behind it changes.
        end->setCurrentIndex(21);
        const QString path = dir.filePath("Seconds.Mivelo.ini");
        // The file holds the two patterns and no list items. Item 21 is 60 seconds and takes the
        // second pattern, with %1 as 60 and %2 as 1.
        WriteFile(path, "[Messages]\r\nSilenceSeconds=%1 sec\r\n"
                        "SilenceMinutes=%1 sec = %2 min\r\n");
        p.language.LoadLanguageFile(path.toStdString());
        QCOMPARE(end->currentText(), QStringLiteral("60 sec = 1 min"));
        // Rebuilding the list must replace the items, not add to them.
        QCOMPARE(begin->count(), SilenceItemCount);

        QString picked;
        // Queued before the key is sent: F10 opens the options dialog, which blocks, and the
        // queued code then runs in the dialog's event loop.
        QTimer::singleShot(0, &p.options, [&] {
            QTabWidget* pages = p.options.PageControlOptions;
            // The box must be on the visible page, since a hidden widget cannot take the focus and
            // the keys would not reach it.
            for (int i = 0; i < pages->count(); ++i)
                if (pages->widget(i)->isAncestorOf(begin)) pages->setCurrentIndex(i);
            begin->setFocus();
            // Two steps down from the first item reach index 2; index 1 is 0.1 seconds, so 0.2 is
            // expected.
            QTest::keyClick(begin, Qt::Key_Down);
            QTest::keyClick(begin, Qt::Key_Down);
            picked = begin->currentText();
            test::SaveScreenshot(p.options, QStringLiteral("options-silence-messages"));
            // Ends the dialog, without which the F10 key click below would not return.
            QTest::keyClick(begin, Qt::Key_Escape);
        });
        QTest::keyClick(&p.main, Qt::Key_F10);
        QCOMPARE(picked, QStringLiteral("0.2 sec"));

        // The shipped English file's own lists say the same as its messages.
        p.language.LoadLanguageFile(ShippedFile("English"));
        QCOMPARE(end->itemText(25), QStringLiteral("120 s (2 min)"));
    }

    // The level strip's context menu speaks the language applied.
    void theLevelStripMenuFollowsTheLanguage() {
        test::TProgram p(dir.path());
        // The strip is held by pointer, so its presence is checked before it is used.
        QVERIFY(p.main.LevelStrip);
        p.language.LoadLanguageFile(ShippedFile("English"));
        p.commands->OpenSelectedFile(Song()); // an empty strip takes no input
        QString item;
        // The menu blocks inside sendEvent while it is open. A repeating timer still fires in the
        // menu's event loop and can read the item and close the menu.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // The menu may not be up at the first tick, so the timer keeps running until a popup
            // with at least one action is there.
            if (!menu || menu->actions().isEmpty()) return;
            poll.stop();
            item = menu->actions().front()->text();
            test::SaveScreenshot(*menu, QStringLiteral("english-level-strip-menu"));
            menu->close();
        });
        poll.start();
        TLevelStrip& strip = *p.main.LevelStrip;
        const QPoint at = strip.rect().center();
        // Sent as a keyboard request, so no mouse has to be moved. The event needs the point both
        // in the strip's own coordinates and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, strip.mapToGlobal(at));
        QApplication::sendEvent(&strip, &event);
        QCOMPARE(item, QStringLiteral("Hide the level strip (Ctrl+L)"));
    }

    void loadingErrors() {
        test::TProgram p(dir.path());
        const TTexts before = AllTexts(p);
        const std::string missing = dir.filePath("Gone.Mivelo.ini").toStdString();
        // The message has to carry the full path. Reaching QFAIL means the load accepted a file
        // that does not exist.
        try {
            p.language.LoadLanguageFile(missing);
            QFAIL("no error");
        } catch (const std::exception& e) {
            QCOMPARE(std::string(e.what()), missing + " 没有找到");
        }
        // A load that fails because there is no file must leave each recorded text as it was.
        QVERIFY(Differences(before, AllTexts(p)).isEmpty());
        // An unknown extension is raised after the texts were applied.
        const QString odd = dir.filePath("odd.ini");
        // The content is valid and only the name is wrong, so what happens to the text shows the
        // order of the steps: the texts are applied first and the name is taken from the file
        // afterwards.
        WriteFile(odd, "[FormMain]\r\nMenuSave=Save\r\n");
        QVERIFY_THROWS_EXCEPTION(std::exception, p.language.LoadLanguageFile(odd.toStdString()));
        QCOMPARE(p.main.MenuSave->text(), QStringLiteral("Save"));
    }

    void longDescriptionIsReflowedIntoParagraphs() {
        test::TProgram p(dir.path());
        const QString path = dir.filePath("Memo.Mivelo.ini");
        // Each comma starts a new line and an empty item makes an empty line. Reflowing joins
        // "one", "two", "three" with blanks and keeps the empty lines as paragraph breaks, so
        // twelve lines become four paragraphs.
        WriteFile(path, "[FormAbout]\r\nMemoDescription=\"one,two,three,,four,five,,six,seven,"
                        "eight,,nine,ten\"\r\n");
        p.language.LoadLanguageFile(path.toStdString());
        QCOMPARE(p.about.MemoDescription->toPlainText(),
                 QStringLiteral("one two three\n\nfour five\n\nsix seven eight\n\nnine ten"));
        QCOMPARE(p.about.MemoDescription->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // The start as the program runs it, the language applied before the
    // window is activated: the name field says that no file is open until
    // one is; closing it leaves the field empty, whatever language follows.
    void theNameFieldSaysNoFileIsOpenUntilOneIs() {
        test::TProgram p(dir.path());
        QCOMPARE(p.main.EditName->text(), QString::fromUtf8("- 没有打开文件 -"));
        // Loading before FormActivate is the order under test: activation must leave the
        // translated text in place and not put the built-in one back.
        p.language.LoadLanguageFile(ShippedFile("English"));
        p.commands->FormActivate();
        QCOMPARE(p.main.EditName->text(), QStringLiteral("- No file open -"));
        p.commands->OpenSelectedFile(
            QString::fromStdString(test::FixturePath("silence-tone-silence-lame-64k-mono.mp3")));
        QCOMPARE(p.main.EditName->text(), QStringLiteral("silence-tone-silence-lame-64k-mono.mp3"));
        // The key goes to the widget with the focus, as it would for a user. If none has it, the
        // main window receives the key directly.
        QApplication::setActiveWindow(&p.main);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(&p.main),
                        Qt::Key_Escape);
        QVERIFY(!p.commands->Session().FileIsOpen());
        QCOMPARE(p.main.EditName->text(), QString());
        // With the file closed the field is empty, and loading a further language must not bring
        // the "no file" text back.
        p.language.LoadLanguageFile(ShippedFile("Chinese_Simplified"));
        QCOMPARE(p.main.EditName->text(), QString());
    }

    // An English file already there in Windows-1252: the Chinese texts the
    // template takes read back as they were, and so does the older text.
    void shiftF12OverAnOlderEnglishFileKeepsEveryText() {
        test::TProgram p(dir.path());
        const QString path = QString::fromStdString(EnglishTemplatePath(p.ProgramFolder()));
        // 0xF6 is ö in Windows-1252 but is not valid UTF-8 on its own, so the existing file can
        // only be read through a code page.
        WriteFile(path, "[Old]\r\nNote=Mot\xF6rhead\r\n");
        QTest::keyClick(&p.main, Qt::Key_F12, Qt::ShiftModifier);
        QVERIFY(p.Errors.empty());
        TIniFile read = OpenLanguageFile(path.toStdString(), BuiltInCodePage);
        // Chinese cannot be written in Windows-1252, so the file cannot have stayed in that code
        // page, and the older text must have been carried over with it.
        QCOMPARE(QString::fromStdString(read.ReadString("FormMain", "MenuOpen", "")),
                 p.main.MenuOpen->text());
        QCOMPARE(QString::fromStdString(read.ReadString("Old", "Note", "")),
                 QString::fromUtf8("Motörhead"));
        QFile::remove(path);
    }

    void shiftF12WritesTheTemplateAndTheStartUpSearchFindsFiles() {
        {
            test::TProgram p(dir.path());
            QTest::keyClick(&p.main, Qt::Key_F12, Qt::ShiftModifier);
            QVERIFY(QFile::exists(QString::fromStdString(EnglishTemplatePath(p.ProgramFolder()))));
            // Removed so that the search below starts from folders without any language file.
            QFile::remove(QString::fromStdString(EnglishTemplatePath(p.ProgramFolder())));
            // Nothing anywhere: the built-in texts.
            QVERIFY(!p.language.LoadStartupLanguage(ChineseLanguageId));
            // An empty name stands for the built-in texts.
            QVERIFY(p.language.CurrentLanguage().empty());
            // In the program folder, with another current folder: the third try.
            WriteFile(QString::fromStdString(p.ProgramFolder()) + "Test.Mivelo.ini",
                      "[FormMain]\r\nMenuExit=Quit\r\n");
            // Nothing is recorded as the language picked, so the file is found by its extension
            // alone. The name "Test" is on no list and is accepted all the same.
            QVERIFY(p.language.LoadStartupLanguage(ChineseLanguageId));
            QCOMPARE(p.main.MenuExit->text(), QStringLiteral("Quit"));
            QCOMPARE(p.language.CurrentLanguage(), std::string("Test"));
        }
        // Must go before the second program starts, or it would still be lying in the program
        // folder during the next search.
        QFile::remove(dir.filePath("program/Test.Mivelo.ini"));
        // The installed file of the language picked last, without a download.
        test::TProgram p(dir.path());
        p.UseInstalledFolder();
        // Stands in for a choice made in an earlier run; the search then looks for this name in
        // the installed folder too.
        p.registry.WriteString(SettingsSection, RegistryValue::Language, "English");
        QVERIFY(p.language.LoadStartupLanguage(ChineseLanguageId));
        QCOMPARE(p.main.MenuExit->text(), QStringLiteral("E&xit"));
    }

    void pickingAnInstalledLanguageNeedsNoNetwork() {
        test::TProgram p(dir.path());
        p.UseInstalledFolder();
        // The same 24 languages that have a code page on the list.
        QCOMPARE(p.formLanguage.ComboBoxLanguage->count(), 24);
        p.formLanguage.show();
        // Nothing is selected while the built-in texts are in use, because they have no language
        // name.
        QCOMPARE(p.formLanguage.ComboBoxLanguage->currentIndex(), -1);
        p.formLanguage.ComboBoxLanguage->setCurrentIndex(0); // English
        // The test calls the handler itself after setting the index. It loads the installed file
        // and records the name, so the registry is checked as well as the menu text.
        p.formLanguage.ComboBoxLanguageChange();
        QVERIFY(p.fakeNetwork.Requested.isEmpty());
        QVERIFY(p.Errors.empty());
        QCOMPARE(p.main.MenuOpen->text(), QStringLiteral("&Open"));
        QCOMPARE(p.registry.ReadString(SettingsSection, RegistryValue::Language, ""),
                 std::string("English"));
        QVERIFY(p.formLanguage.StatusBar->currentMessage().isEmpty());
        p.formLanguage.hide();
        // English current: the dialog writes the template while it is open
        // and removes it when it closes.
        const QString templ = QString::fromStdString(EnglishTemplatePath(p.ProgramFolder()));
        // Shown a second time, now with English current, which is the case in which the dialog
        // writes the template.
        p.formLanguage.show();
        QVERIFY(QFile::exists(templ));
        QCOMPARE(p.formLanguage.ComboBoxLanguage->currentText(), QStringLiteral("English"));
        // Changing the language while the dialog is open decides what happens at closing: the
        // template is removed only if English is still current then.
        p.formLanguage.ComboBoxLanguage->setCurrentIndex(2); // back to Chinese
        p.formLanguage.ComboBoxLanguageChange();
        QCOMPARE(p.main.MenuOpen->text(), QStringLiteral("打开(&O)"));
        p.formLanguage.hide();
        QVERIFY(QFile::exists(templ)); // no longer English: kept
        QVERIFY(p.fakeNetwork.Requested.isEmpty());
    }

    // The language picked last is the one of the next start, even with the
    // English template the dialog left in the program folder.
    void theLanguagePickedLastLastsAfterTheTemplate() {
        {
            test::TProgram p(dir.path());
            p.UseInstalledFolder();
            // In the second round the dialog opens with English current and so writes the
            // template. It is hidden after the loop, when Chinese is current, and the template
            // stays behind for the next start.
            for (int item : {0, 2}) { // English (the dialog writes the template), then Chinese
                p.formLanguage.show();
                p.formLanguage.ComboBoxLanguage->setCurrentIndex(item);
                p.formLanguage.ComboBoxLanguageChange();
                if (item == 0) p.formLanguage.hide();
            }
            p.formLanguage.hide();
            QVERIFY(p.Errors.empty());
            QVERIFY(QFile::exists(QString::fromStdString(EnglishTemplatePath(p.ProgramFolder()))));
        }
        // A second program on the same folder plays the next start: it finds the stored choice and
        // the template left over.
        test::TProgram next(dir.path());
        next.UseInstalledFolder();
        // The system language passed is English, so both it and the template point away from
        // Chinese. The stored choice must win over both.
        QVERIFY(next.language.LoadStartupLanguage(EnglishLanguageId));
        QCOMPARE(next.language.CurrentLanguage(), std::string("Chinese_Simplified"));
        QCOMPARE(next.main.MenuOpen->text(), QStringLiteral("打开(&O)"));
        QFile::remove(QString::fromStdString(EnglishTemplatePath(next.ProgramFolder())));
    }

    // The first start with no language chosen: on a system that does not
    // read Chinese the shipped English file, which is then the language
    // chosen; on a Chinese one the built-in texts.
    void theFirstStartSpeaksTheSystemsLanguage_data() {
        QTest::addColumn<int>("system");
        QTest::addColumn<QString>("menuOpen");
        // The name that must be stored after the start. An empty one means that no language file
        // was loaded and the built-in texts remain.
        QTest::addColumn<QString>("recorded");
        QTest::newRow("English") << EnglishLanguageId << "&Open"
                                 << "English";
        // Language id 7 has no file among the installed ones, so English takes its place and is
        // also what gets recorded.
        QTest::newRow("German, not shipped") << 7 << "&Open"
                                             << "English";
        QTest::newRow("Chinese") << ChineseLanguageId << "打开(&O)"
                                 << "";
    }
    void theFirstStartSpeaksTheSystemsLanguage() {
        QFETCH(int, system);
        QFETCH(QString, menuOpen);
        QFETCH(QString, recorded);
        // A folder of its own, so that no row finds a choice stored by another.
        QTemporaryDir own;
        test::TProgram p(own.path());
        p.UseInstalledFolder();
        // The return value tells whether a file was loaded, and in these cases that goes together
        // with a name being recorded.
        QCOMPARE(p.language.LoadStartupLanguage(system), !recorded.isEmpty());
        QCOMPARE(p.main.MenuOpen->text(), menuOpen);
        QCOMPARE(QString::fromStdString(
                     p.registry.ReadString(SettingsSection, RegistryValue::Language, "")),
                 recorded);
        // Chosen once, it stays whatever the system says later.
        if (!recorded.isEmpty()) {
            // Puts another choice in place of the recorded one. The system says English, so
            // Chinese texts can only come from the stored name.
            p.registry.WriteString(SettingsSection, RegistryValue::Language, "Chinese_Simplified");
            QVERIFY(p.language.LoadStartupLanguage(EnglishLanguageId));
            QCOMPARE(p.main.MenuOpen->text(), QStringLiteral("打开(&O)"));
        }
    }

    // The options dialog's language button is shown and opens the dialog;
    // Esc closes it.
    void languageButtonOpensTheDialogAndEscClosesIt() {
        test::TProgram p(dir.path());
        bool wasOpen = false;
        // Queued before exec() so that it runs inside the options dialog's loop.
        QTimer::singleShot(0, &p.options, [&] {
            QVERIFY(p.options.ButtonLanguage->isVisible());
            // Has to be queued before the click, because the click does not return until the
            // language dialog has closed.
            QTimer::singleShot(0, &p.formLanguage, [&] {
                wasOpen = p.formLanguage.isVisible();
                QTest::keyClick(p.formLanguage.ComboBoxLanguage, Qt::Key_Escape);
            });
            p.options.ButtonLanguage->click();
            // Runs once the inner dialog is done, so it shows that Esc closed it while the options
            // dialog stayed open behind it.
            QVERIFY(!p.formLanguage.isVisible());
            p.options.ButtonCancel->click();
        });
        p.options.exec();
        // Guards against the inner code never having run, in which case nothing would have been
        // tested.
        QVERIFY(wasOpen);
    }

    void downloadsAgainstALocalServer_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("serve"); // ok, 404, html, silent, refused
        QTest::newRow("success") << "German"
                                 << "ok";
        QTest::newRow("not found") << "French"
                                   << "404";
        QTest::newRow("not a language file") << "Czech"
                                             << "html";
        QTest::newRow("no answer") << "Polish"
                                   << "silent";
        QTest::newRow("refused") << "Danish"
                                 << "refused";
    }
    void downloadsAgainstALocalServer() {
        QFETCH(QString, language);
        QFETCH(QString, serve);
        THttpServer server;
        // No port is given, so the system picks a free one and test runs do not collide.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Read while the server is listening: a closed server reports port 0, and the "refused"
        // row still needs a number.
        const quint16 port = server.serverPort();
        const QString file = language + ".Mivelo.ini";
        const QString path = "/ini/" + file;
        // The body is UTF-8 although German is listed as Western, so the Ö checked later also
        // shows that UTF-8 is recognised.
        if (serve == "ok") server.Files[path] = "[FormMain]\r\nMenuOpen=Öffnen\r\n";
        if (serve == "html") server.Files[path] = "<html><body>Sorry</body></html>";
        if (serve == "silent") server.SilentPath = path;
        // Nobody listens on the port any more, so the connection itself fails, unlike the "silent"
        // row where it succeeds and no answer follows.
        if (serve == "refused") server.close();

        TQtDownloader network(300);
        // The real downloader takes the place of the fake network, so the program goes through
        // actual sockets.
        test::TProgram p(dir.path(), &network);
        std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        if (serve == "file") {
            // A language file a file: address would reach.
            QDir().mkpath(dir.filePath("site/ini"));
            WriteFile(dir.filePath("site/ini/" + file), "[FormMain]\r\nMenuOpen=x\r\n");
            base = "file://" + dir.filePath("site/").toStdString();
        }
        // The program reads the base of its download address from the registry, which lets the
        // test lead it to the local server.
        p.registry.WriteString(SettingsSection, RegistryValue::WebSiteBase, base);
        const TTexts before = AllTexts(p);
        p.formLanguage.show();
        p.formLanguage.ComboBoxLanguage->setCurrentText(language);
        // What the dialog shows while the download runs: read when the server
        // has the request and has not answered yet, so however fast a local
        // answer comes, the running state is seen.
        QString statusWhileRunning;
        server.OnRequest = [&] { statusWhileRunning = p.formLanguage.StatusBar->currentMessage(); };
        // Returns when the download has ended either way. Events run meanwhile, which is what
        // allows the server in the same thread to answer.
        p.formLanguage.ComboBoxLanguageChange();
        // Dropped because the status need not be followed beyond this call.
        server.OnRequest = nullptr;
        const QString saved = QString::fromStdString(p.ProgramFolder()) + file;
        // The base ends with a slash, which is cut off here because "/ini/" brings its own.
        const std::string address = base.substr(0, base.size() - 1) + "/ini/" + file.toStdString();
        // Exactly one request is expected, so a failed download is not tried again by itself.
        if (serve != "refused" && serve != "file") QCOMPARE(server.Requests, QStringList{path});
        if (serve == "ok") {
            QVERIFY(p.Errors.empty());
            QCOMPARE(statusWhileRunning, QStringLiteral("请稍候..."));
            QCOMPARE(p.formLanguage.StatusBar->currentMessage(), QStringLiteral("下载成功"));
            QVERIFY(QFile::exists(saved));
            QCOMPARE(p.main.MenuOpen->text(), QStringLiteral("Öffnen"));
            QCOMPARE(p.language.CurrentLanguage(), language.toStdString());
            return;
        }
        // Two reports in a fixed order: first the download with its address, then the load of the
        // file that therefore never arrived.
        QCOMPARE(p.Errors.size(), size_t(2));
        QCOMPARE(p.Errors[0], "无法下载语言文件\n" + address +
                                  "\n\n请确认您已连接到互联网。如果错误仍然存在，您需要稍后再试。");
        QCOMPARE(p.Errors[1], saved.toStdString() + " 没有找到");
        QVERIFY(p.formLanguage.StatusBar->currentMessage().isEmpty());
        QVERIFY(!QFile::exists(saved));
        // Not a single file may remain, which also covers a partly written or rejected download
        // under another name.
        QVERIFY(QDir(QString::fromStdString(p.ProgramFolder())).entryList(QDir::Files).isEmpty());
        QVERIFY(Differences(before, AllTexts(p)).isEmpty());
        QVERIFY(p.language.CurrentLanguage().empty());
        // After a failure the user must be able to pick again.
        QVERIFY(p.formLanguage.ComboBoxLanguage->isEnabled());
    }

    // The notice tells of language files only those whose language is not
    // installed with the program: German users (7), not English (9) or
    // Chinese (4) ones; and only at the sixth start. A start count that cannot
    // be stored is reported and the notice still follows its rule.
    void languageNoticeAtTheSixthStartOfAUserWithoutAShippedLanguage() {
        const std::string installed = MIVELO_LANGUAGE_DIR "/";
        for (int languageId : {7, 9, 4}) {
            // Each language id gets its own settings file, so the start counts do not add up
            // across the rounds.
            TIniFile registry(
                dir.filePath(QStringLiteral("notice%1.ini").arg(languageId)).toStdString());
            QStringList opened;
            QList<int> shownAt;
            // Goes two starts past the sixth to see that the notice does not come back.
            for (int start = 1; start <= 8; ++start)
                if (ShowLanguageNotice(
                        registry, TMessageTable(), languageId, installed,
                        [](const std::string& text) {
                            // Answers yes only to a text that ends with the expected question.
                            // With a different text the answer is no, and no page would be opened.
                            return QString::fromStdString(text).endsWith("您想要获取更多信息吗？");
                        },
                        [&](const std::string& url) { opened << QString::fromStdString(url); }))
                    shownAt << start;
            // The count goes on after the notice and also for users who never see it, so it is 8
            // in all three rounds.
            QCOMPARE(registry.ReadInteger(SettingsSection, RegistryValue::LocaleMessageCounter, 0),
                     8);
            if (languageId != 7) {
                QVERIFY(shownAt.isEmpty());
                QVERIFY(opened.isEmpty());
            } else {
                QCOMPARE(shownAt, QList<int>{6});
                QCOMPARE(opened, QStringList{"https://mivelo.example.org/MiveloLocalization.html"});
            }
        }
        // Storing the count fails here. No notice is due, and the failure must be reported exactly
        // once.
        test::TReadOnlyStore failing;
        std::vector<std::string> reported;
        QVERIFY(!ShowLanguageNotice(
            failing, TMessageTable(), 7, installed, [](const std::string&) { return false; },
            [](const std::string&) {}, [&](const std::string& t) { reported.push_back(t); }));
        QCOMPARE(reported.size(), size_t{1});
    }

    // Qt's own buttons and dialogs speak the window's language: Chinese with
    // the built-in texts, English with the English file.
    void qtsOwnTextsFollowTheLanguage() {
        test::TProgram p(dir.path());
        p.UseInstalledFolder();
        // Builds a new message box on each call, because the button's text is taken from the
        // translation in force when the button is made.
        const auto yes = [] {
            QMessageBox box;
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            return box.button(QMessageBox::Yes)->text();
        };
        QVERIFY(UseQtTranslation(""));
        QVERIFY2(yes().contains(QStringLiteral("是")), qPrintable(yes()));
        p.language.LoadLanguageFile(MIVELO_LANGUAGE_DIR "/English.Mivelo.ini");
        QCOMPARE(yes(), QStringLiteral("&Yes"));

        // The real Save As dialog and a message box of the English window.
        p.commands->OpenSelectedFile(
            test::CopyFixture("tone-1k-m9db-44k-mono.mp3", dir.path(), "english.mp3"));
        QString title, language = QStringLiteral("English"), saveButton;
        bool shot = false;
        QTimer poll;
        poll.setInterval(20);
        // Counts timer ticks while a dialog is up. Nine are let pass and the tenth acts, about 200
        // ms at 20 ms each, so the dialog is fully drawn when it is read. The count goes back to 0
        // for the next dialog.
        int settled = 0;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || ++settled < 10) return;
            settled = 0;
            title = dialog->windowTitle();
            // Tells the two kinds of dialog apart: the Save button is looked up only in a file
            // dialog, and so the message box opened later leaves saveButton as it was.
            const bool file = qobject_cast<QFileDialog*>(dialog);
            if (auto* buttons = dialog->findChild<QDialogButtonBox*>(); buttons && file)
                if (QPushButton* save = buttons->button(QDialogButtonBox::Save))
                    saveButton = save->text();
            shot = test::SaveScreenshot(*dialog, language + (file ? QStringLiteral("-SaveAsDialog")
                                                                  : QStringLiteral("-MessageBox")));
            // Ends the dialog's loop, and only then does the call that opened it return.
            dialog->reject();
        });
        poll.start();
        p.main.MenuSaveAs->trigger();
        // Shows that the timer really met a dialog. The flag is cleared before each further one,
        // so that an earlier success cannot hide a dialog that never appeared.
        QVERIFY(shot);
        QCOMPARE(title, QString::fromStdString(p.commands->SaveDialogTitle.toStdString()));
        shot = false;
        TGuiCaller boxes(&p.main, nullptr); // the real message boxes
        boxes.ShowWarning(p.commands->Caller().Messages().Text(TMessage::UpdateWarning));
        QVERIFY(shot);
        QCOMPARE(title, QStringLiteral("Mivelo"));

        QCOMPARE(saveButton, QStringLiteral("Save"));

        // The same dialog in the Chinese window.
        p.language.LoadLanguageFile(MIVELO_LANGUAGE_DIR "/Chinese_Simplified.Mivelo.ini");
        QVERIFY2(yes().contains(QStringLiteral("是")), qPrintable(yes()));
        language = QStringLiteral("Chinese");
        shot = false;
        p.main.MenuSaveAs->trigger();
        QVERIFY(shot);
        QVERIFY2(saveButton.contains(QString::fromUtf8("保存")), qPrintable(saveButton));
        // The translation belongs to the whole application and outlives this program object, so
        // the built-in language is set again for the tests that follow.
        UseQtTranslation("");
    }

    // What a language file says is shown as text: no markup, no pictures;
    // a font size no form is made for is ignored.
    void languageFileTextsArePlainAndFontSizesBounded_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("taken");
        // The rows stand on both sides of each limit: 5 is refused and 6 taken, 24 taken and 25
        // refused.
        QTest::newRow("5") << 5 << false;
        QTest::newRow("6") << 6 << true;
        QTest::newRow("24") << 24 << true;
        QTest::newRow("25") << 25 << false;
        QTest::newRow("72") << 72 << false;
        QTest::newRow("100000") << 100000 << false;
    }
    void languageFileTextsArePlainAndFontSizesBounded() {
        QFETCH(int, size);
        QFETCH(bool, taken);
        test::TProgram p(dir.path());
        // A refused size must leave the size in use alone, so that size is noted before the load.
        const int before = p.main.font().pointSize();
        const QString path = dir.filePath(QStringLiteral("Markup.Mivelo.ini"));
        WriteFile(path, QStringLiteral("[Global]\r\nFontSize=%1\r\n[FormMain]\r\n"
                                       "LabelName=<b>bold</b><img src=\"/tmp/x.png\">\r\n")
                            .arg(size)
                            .toUtf8());
        p.language.LoadLanguageFile(path.toStdString());
        auto* label = p.main.findChild<QLabel*>(QStringLiteral("LabelName"));
        QVERIFY(label);
        // Left to itself a QLabel guesses the format and would render the tags and try to load the
        // picture; plain text switches that off.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(FullText(label), QStringLiteral("<b>bold</b><img src=\"/tmp/x.png\">"));
        QCOMPARE(p.main.font().pointSize(), taken ? size : before);
        QFile::remove(path);
    }

    // On this desktop the player link is to any media player and the
    // previews use the system's decoder: no text speaks of Winamp or ACM,
    // built in or from a shipped file.
    void theTextsSpeakOfThisPlatform_data() {
        QTest::addColumn<QString>("language");
        // An empty name means that no file is loaded, so the built-in texts are searched.
        QTest::newRow("built in") << "";
        QTest::newRow("English") << "English";
        QTest::newRow("Chinese_Simplified") << "Chinese_Simplified";
    }
    void theTextsSpeakOfThisPlatform() {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps the texts of Winamp and ACM");
#endif
        QFETCH(QString, language);
        test::TProgram p(dir.path());
        if (!language.isEmpty()) p.language.LoadLanguageFile(ShippedFile(qPrintable(language)));
        // "winamp" is matched anywhere, "acm" only at the start of a word, and both in any case.
        const QRegularExpression windows(QStringLiteral("winamp|\\bacm"),
                                         QRegularExpression::CaseInsensitiveOption);
        const TTexts texts = AllTexts(p);
        // Guards the loop below, which would pass without testing anything if no texts were
        // collected.
        QVERIFY(texts.size() > 100);
        for (auto it = texts.begin(); it != texts.end(); ++it)
            QVERIFY2(!it.value().contains(windows), qPrintable(it.key() + ": " + it.value()));
    }

    void fileFiltersBecomeQtFilters() {
        // The input alternates between label and pattern. Semicolons in the patterns become
        // blanks, "*.*" becomes "*" so that names without a dot match too, and the last part,
        // "odd", has no pattern to go with it and is dropped.
        QCOMPARE(QtFileFilters(
                     QString::fromUtf8("MP3 文件 (*.mp3)|*.mp3|MPEG (*.mpg;*.mpeg)|*.mpg;*.mpeg|"
                                       "所有文件 (*.*)|*.*|odd")),
                 (QStringList{QString::fromUtf8("MP3 文件 (*.mp3)"), "MPEG (*.mpg *.mpeg)",
                              QString::fromUtf8("所有文件 (*)")}));
    }
};

} // namespace mivelo

// Creates the QApplication that the widgets need and runs the private slots as tests. The class is
// declared in a source file and has Q_OBJECT, so its generated .moc must be included after it.
QTEST_MAIN(mivelo::LocalizationTest)
#include "LocalizationQtTest.moc"
