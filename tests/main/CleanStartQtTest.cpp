// The clean-start box of the trim group, driven as a person drives the
// window: a begin time typed key by key into the time control, the box
// ticked and unticked by its accelerator (with a file open Space is the
// window's play key, whatever has the focus), Save As through the real
// dialog. The window's output must be the command line's for the same cut,
// byte for byte, with the silence frames that carry what the first kept
// frame borrows.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/TimeSpin.h"
#include "edit/CutPoints.h"
#include "gui/FileDialogScript.h"
#include "gui/GuiFixtures.h"
#include "gui/PreviewFixtures.h"
#include "gui/ProgramFixture.h"

namespace mivelo {

namespace {

// lame -b 64 of a 1.2 s sweep: 47 frames after its Info frame. One second
// into it is frame 39, whose main data begins 466 bytes back in the 3 frames
// before it.
const char* const Sweep = "sweep-borrowing-lame-64k-mono.mp3";

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each key goes where the focus is when it is pressed.
void Keys(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Types the name into the real save dialog once it has listed its folder
// (until then it may put its first name back), and accepts it.
void SaveAsWithTheDialog(const QString& target) {
    test::OnFileDialog([target](QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return dialog.reject();
        name->clear();
        QTest::keyClicks(name, target);
        QTest::keyClick(name, Qt::Key_Return);
    });
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
}

// The command line's save of the same cut.
QByteArray SavedByCli(const QString& source, const QString& target, int cut, bool cleanStart) {
    QStringList arguments{QStringLiteral("save"),        source,
                          QStringLiteral("-o"),          target,
                          QStringLiteral("--cut-begin"), QString::number(cut)};
    if (cleanStart) arguments << QStringLiteral("--clean-start");
    QProcess cli;
    cli.start(QStringLiteral(MIVELO_CLI), arguments);
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return {};
    return Bytes(target);
}

int32_t FramesOf(const QString& path) {
    return OpenFile(path.toStdString(), TAnalysisOptions{}, QuietCaller()).FrameCount;
}

} // namespace

class CleanStartTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void TheTickedBoxSavesWhatTheCommandLineSaves_data() {
        QTest::addColumn<QString>("language"); // empty: the built-in Chinese
        QTest::addColumn<bool>("untick");
        QTest::newRow("Chinese, ticked") << QString() << false;
        QTest::newRow("English, ticked") << QStringLiteral("English") << false;
        QTest::newRow("Chinese, ticked, then unticked") << QString() << true;
    }
    void TheTickedBoxSavesWhatTheCommandLineSaves() {
        QFETCH(QString, language);
        QFETCH(bool, untick);
        QTemporaryDir folder;
        test::TProgram p(folder.path());
        if (!language.isEmpty())
            p.language.LoadLanguageFile(
                (QStringLiteral(MIVELO_LANGUAGE_DIR "/") + language + ".Mivelo.ini").toStdString());
        const QString tag = language.isEmpty() ? QStringLiteral("Chinese") : language;
        const QString source = test::CopyFixture(Sweep, folder.path(), QStringLiteral("sweep.mp3"));
        p.commands->OpenSelectedFile(source);
        QVERIFY(p.Errors.empty());
        QCheckBox* box = p.main.CheckBoxCleanStart;
        QVERIFY(box->isEnabled());
        QVERIFY(!box->isChecked()); // off by default

        // One second typed into the focused time control: frame 39 first.
        p.main.PageControlTrim->setCurrentIndex(0);
        QApplication::setActiveWindow(&p.main);
        QTest::mouseClick(p.main.TimeSpinBeginS->SecondsField(), Qt::LeftButton);
        QCoreApplication::processEvents(); // the click's selection of the digits
        Keys(QStringLiteral("1"));
        const int cut = p.main.SpinEditBeginF->value();
        QCOMPARE(cut, 39);
        TEditSession& session = p.commands->Session();
        QVERIFY(session.BeginBorrowsFrames() > 0);
        QVERIFY(p.main.LabelBorrowWarning->isVisibleTo(&p.main));
        const QString warning = p.main.LabelBorrowWarning->toolTip();

        // The accelerator ticks the box and gives it the focus.
        Key(Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(box->isChecked());
        QCOMPARE(QApplication::focusWidget(), box);
        QVERIFY(session.CleanStart());
        const int32_t added = session.CleanStartFrames();
        QCOMPARE(added, 3); // 466 bytes in the 187 free bytes of each silence frame
        // In the warning's place, the note of what the clean start adds.
        QVERIFY(p.main.LabelBorrowWarning->isVisibleTo(&p.main));
        QCOMPARE(p.main.LabelBorrowWarning->toolTip(),
                 QString::fromStdString(CleanStartNoteText(session.Model(), cut, added,
                                                           p.commands->Caller().Messages())));
        QVERIFY(p.main.LabelBorrowWarning->toolTip() != warning);
        QVERIFY2(p.main.LabelBorrowWarning->toolTip().contains(QStringLiteral("3")),
                 qPrintable(p.main.LabelBorrowWarning->toolTip()));
        QVERIFY2(test::ClippedTexts(p.main).isEmpty(),
                 qPrintable(test::ClippedTexts(p.main).join(QStringLiteral(", "))));
        QVERIFY(test::SaveScreenshot(p.main, QStringLiteral("CleanStart-Ticked-") + tag));
        if (untick) {
            Key(Qt::Key_L, Qt::AltModifier);
            QTRY_VERIFY(!box->isChecked());
            QVERIFY(!session.CleanStart());
            QCOMPARE(session.CleanStartFrames(), 0);
            QCOMPARE(p.main.LabelBorrowWarning->toolTip(), warning);
        }
        const bool clean = !untick;

        const QString target = folder.filePath(QStringLiteral("window.mp3"));
        SaveAsWithTheDialog(target);
        QVERIFY2(p.Errors.empty(), p.Errors.empty() ? "" : p.Errors.front().c_str());
        const QByteArray saved = Bytes(target);
        QVERIFY(!saved.isEmpty());
        const QByteArray byCli =
            SavedByCli(source, folder.filePath(QStringLiteral("cli.mp3")), cut, clean);
        QVERIFY(!byCli.isEmpty());
        QVERIFY(saved == byCli);
        // The added frames are in the output, before the 8 kept ones.
        const QByteArray plain =
            SavedByCli(source, folder.filePath(QStringLiteral("plain.mp3")), cut, false);
        QCOMPARE(FramesOf(target),
                 FramesOf(folder.filePath(QStringLiteral("plain.mp3"))) + (clean ? added : 0));
        QCOMPARE(saved == plain, !clean);
        QVERIFY(test::SaveScreenshot(p.main, QStringLiteral("CleanStart-Saved-") + tag));
    }

    // The box is an edit like the others: undo and redo take it back and
    // forth; and the window remembers it for the next start.
    void TheBoxIsUndoneAndRemembered() {
        QTemporaryDir folder;
        {
            test::TProgram p(folder.path());
            p.commands->FormCreate();
            p.commands->OpenSelectedFile(
                test::CopyFixture(Sweep, folder.path(), QStringLiteral("undo.mp3")));
            QApplication::setActiveWindow(&p.main);
            p.main.SpinEditBeginF->setFocus();
            Key(Qt::Key_L, Qt::AltModifier);
            QTRY_VERIFY(p.main.CheckBoxCleanStart->isChecked());
            Key(Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(!p.main.CheckBoxCleanStart->isChecked());
            QVERIFY(!p.commands->Session().CleanStart());
            Key(Qt::Key_Y, Qt::ControlModifier);
            QVERIFY(p.main.CheckBoxCleanStart->isChecked());
            QVERIFY(p.commands->Session().CleanStart());
            p.main.close();
        }
        test::TProgram next(folder.path());
        next.commands->FormCreate();
        next.commands->FormActivate();
        QVERIFY(next.commands->Session().CleanStart());
        QVERIFY(next.main.CheckBoxCleanStart->isChecked());
        // With no file open the box waits, disabled, with its state.
        QVERIFY(!next.main.CheckBoxCleanStart->isEnabled());
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::CleanStartTest)
#include "CleanStartQtTest.moc"
