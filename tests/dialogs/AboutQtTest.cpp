/*
 * Exercises the about dialog through Qt Test: its named controls, its pages, the product text, the
 * links and the ways to close it. Each test function builds its own TFormAbout, so nothing set in
 * one reaches the next. Clicks on the links go to a fake desktop service that records the
 * addresses.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "controls/ControlTag.h"
#include "controls/UrlLabel.h"
#include "dialogs/AboutDialog.h"
#include "gui/GuiFixtures.h"
#include "platform/DesktopServices.h"

using mivelo::TFormAbout;

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TFormAboutTest : public QObject {
    Q_OBJECT
private slots:
    // Fixed captions carry tag 0; the title, the credit and the two addresses carry tag 1. The
    // title and the credit are empty until they are set.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tag");
        QTest::newRow("close") << "ButtonOK"
                               << "关闭(&C)" << 0;
        QTest::newRow("web caption") << "LabelMainURL"
                                     << "网页:" << 0;
        QTest::newRow("mail caption") << "LabelEMail"
                                      << "邮箱:" << 0;
        QTest::newRow("title") << "PanelTitle"
                               << "" << 1;
        QTest::newRow("credit") << "LabelSoftType"
                                << "" << 1;
        QTest::newRow("home page") << "UrlLabelMainURL"
                                   << "https://mivelo.example.org/" << 1;
        QTest::newRow("mail") << "Url_email"
                              << "info@mivelo.example.org" << 1;
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, tag);
        TFormAbout form;
        auto* widget = form.findChild<QWidget*>(name);
        // A failed check returns from the slot, so a missing control is reported by name and never
        // reaches the lines that use the pointer.
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(mivelo::TagOf(widget), tag);
        // The cast gives null for other widget types, so a control that is neither a label nor a
        // button has only its tag compared.
        if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
    }

    void form() {
        TFormAbout form;
        QCOMPARE(form.objectName(), QString("FormAbout"));
        QCOMPARE(form.windowTitle(), QString("关于"));
        QCOMPARE(form.size(), QSize(353, 269));
        QCOMPARE(form.PageControl->count(), 3);
        QCOMPARE(form.PageControl->tabText(0), QString("描述"));
        QCOMPARE(form.PageControl->tabText(1), QString("声明"));
        QCOMPARE(form.PageControl->widget(0)->objectName(), QString("TabSheetDescription"));
        QCOMPARE(form.PageControl->widget(1)->objectName(), QString("TabSheetDisclaimer"));
        // The main window's keys, those of playing and undo among them.
        QCOMPARE(form.PageControl->widget(2)->objectName(), QString("TabSheetKeys"));
        // The key names are searched for in the page's text, and the name doubles as the failure
        // message, so the missing key shows in the log.
        for (const char* key :
             {"空格", "Ctrl+B", "Ctrl+E", "Ctrl+Z", "Ctrl+Y", "Ctrl+L", "F5", "Esc"})
            QVERIFY2(form.MemoKeys->toPlainText().contains(QString::fromUtf8(key)), key);
        for (QPlainTextEdit* memo : {form.MemoDescription, form.MemoDisclaimer, form.MemoKeys}) {
            QVERIFY(memo->isReadOnly());
            // Without a focus policy the memo takes no keyboard focus from Tab or a click.
            QCOMPARE(memo->focusPolicy(), Qt::NoFocus);
            QVERIFY(!memo->toPlainText().isEmpty());
        }
        QCOMPARE(form.MemoDisclaimer->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    void productGoesIntoTitleAndSubject() {
        TFormAbout form;
        // The address ends in an open subject, which the product completes: "subject=" becomes
        // "subject=Mivelo 0.1.0". The label itself shows just the address, without the scheme and
        // the subject.
        form.SetEMail("mailto:team@example.org?subject=");
        form.SetProduct("Mivelo", "0.1.0");
        QCOMPARE(form.PanelTitle->text(), QString("Mivelo 0.1.0"));
        // The title and the links take the dialog's face, never one of their
        // own, also when a language file changes it; the title stays larger
        // and bold, the links underlined.
        QFont other(QStringLiteral("DejaVu Sans Mono"));
        other.setPointSize(9);
        form.setFont(other);
        // QFontInfo reports the font really used after matching, so the comparison also holds on a
        // machine that lacks the face requested above.
        for (QWidget* w :
             {static_cast<QWidget*>(form.PanelTitle), static_cast<QWidget*>(form.UrlLabelMainURL)})
            QCOMPARE(QFontInfo(w->font()).family(), QFontInfo(form.font()).family());
        QVERIFY(form.PanelTitle->font().bold());
        QVERIFY(form.UrlLabelMainURL->font().underline());
        QCOMPARE(form.Url_email->URL(), QString("mailto:team@example.org?subject=Mivelo 0.1.0"));
        QCOMPARE(form.Url_email->text(), QString("team@example.org"));

        // Both labels share one fake, so its list holds the two addresses in the order of the
        // clicks.
        mivelo::TFakeDesktopServices desktop;
        form.Url_email->SetDesktopServices(&desktop);
        form.UrlLabelMainURL->SetDesktopServices(&desktop);
        form.show();
        QTest::mouseClick(form.Url_email, Qt::LeftButton);
        QTest::mouseClick(form.UrlLabelMainURL, Qt::LeftButton);
        QCOMPARE(desktop.Opened, (QStringList{"mailto:team@example.org?subject=Mivelo 0.1.0",
                                              "https://mivelo.example.org/"}));
    }

    void closing_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("button") << false;
        QTest::newRow("escape") << true;
    }
    void closing() {
        QFETCH(bool, byEscape);
        TFormAbout form;
        form.show();
        // Input is sent only once the window is on screen. Escape goes to the form itself, not to
        // a particular control.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (byEscape)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    void screenshots() {
        TFormAbout form;
        form.SetProduct("Mivelo", "0.1.0");
        // The credit has no text of its own, so it is filled in for the picture.
        form.LabelSoftType->setText("Mivelo 开发团队");
        form.show();
        QVERIFY(mivelo::test::SaveScreenshot(form, "About-Description"));
        // Index 1 is the disclaimer page, as form() checks.
        form.PageControl->setCurrentIndex(1);
        QVERIFY(mivelo::test::SaveScreenshot(form, "About-Disclaimer"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the class is defined in this source file and its generated code needs the full
// definition.
QTEST_MAIN(TFormAboutTest)
#include "AboutQtTest.moc"
