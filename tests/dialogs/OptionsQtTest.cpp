// The options dialog driven as the user drives it: controls of every kind
// changed and confirmed into the registry store, Cancel and Esc, the reset,
// the enabling rules, and the re-analysis after OK in the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "base/Errors.h"
#include "controls/RadioGroup.h"
#include "dialogs/OptionsDialog.h"
#include "gui/GuiFixtures.h"
#include "gui/ProgramFixture.h"
#include "settings/IniFile.h"
#include "text/CodePage.h"

namespace mivelo {

namespace {

// Looks a control up by type and object name. A wrong name or a wrong type ends the whole run
// through qFatal, so callers may use the result without a null check.
template <class T> T* Find(QWidget& form, const char* name) {
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

// Runs a modal dialog: action runs once it is up.
template <class F> int RunModal(QDialog& dialog, F action) {
    // exec() blocks until the dialog ends, so the action has to be queued before it; the zero
    // timer fires once the dialog's own event loop runs. The action must close the dialog, or
    // exec() does not return. Its result, Accepted or Rejected, is passed on.
    QTimer::singleShot(0, &dialog, action);
    return dialog.exec();
}

using test::TReadOnlyStore;

} // namespace

// The tests share one temporary folder. Most open registry.ini in it as the settings store, one
// uses a store that refuses writes, and the last three run a whole TProgram on the folder.
class OptionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // One fixed path, so that a second TIniFile opened on it reads what an earlier one has
    // written.
    std::string RegistryPath() const { return dir.filePath("registry.ini").toStdString(); }

private slots:
    // Qt Test calls init() before each test function, and before each row of one with data, so
    // stored settings do not reach the next test. The result of remove() is ignored, as there may
    // be no file yet.
    void init() { QFile::remove(dir.filePath("registry.ini")); }

    void everyKindOfControlIsStoredOnOkAndReadNextRun() {
        // Declared outside the block, because it must outlive the dialog it is copied from.
        TSettings stored;
        {
            // The block ends the first dialog and its store before the file is opened again below.
            // The second half therefore plays the next run of the program, with nothing shared but
            // the file and the copy in stored.
            TIniFile registry(RegistryPath());
            TFormOptions options(registry);
            options.show();
            Find<QCheckBox>(options, "CheckBoxStayOnTop")->click();
            Find<QComboBox>(options, "ComboBoxFadeDepth")->setCurrentIndex(3);
            Find<QCheckBox>(options, "CheckBoxID3UpdateGenre")->setCheckState(Qt::PartiallyChecked);
            Find<QSpinBox>(options, "SpinEditPreviewLength")->setValue(8);
            Find<QLineEdit>(options, "EditID3Artist")->setText(QStringLiteral("Ärtist"));
            Find<TRadioGroup>(options, "RadioGroupPreviewPlaysWhat")->SetItemIndex(1);
            Find<TRadioGroup>(options, "RadioGroupTrimAggressivity")->SetItemIndex(2);
            Find<QSlider>(options, "TrackBarDefaultAmplification")->setValue(-4);
            options.RadioButtonID3recreate->click();
            options.ButtonOK->click();
            QVERIFY(!options.isVisible());
            stored = options.Settings();
        }
        QVERIFY(stored.CheckBoxStayOnTop);
        QCOMPARE(stored.ComboBoxFadeDepth, 3);
        // A grayed box is kept as 2, although Qt::PartiallyChecked itself is 1, so the check state
        // cannot be stored by a plain cast.
        QCOMPARE(stored.CheckBoxID3UpdateGenre, 2);
        QCOMPARE(stored.SpinEditPreviewLength, 8);
        QCOMPARE(stored.EditID3Artist, std::string("Ärtist"));
        // This group has its choice kept as a bool, index 1 being true, while the trim group below
        // keeps the index itself.
        QVERIFY(stored.RadioGroupPreviewPlaysWhat);
        QCOMPARE(stored.RadioGroupTrimAggressivity, 2);
        QCOMPARE(stored.TrackBarDefaultAmplification, -4);
        QCOMPARE(stored.RadioButtonID3Remove, int(ID3v1FromFileName));

        TIniFile registry(RegistryPath());
        // A true bool is written as -1, not 1; the grayed box keeps its 2. The default 0 differs
        // from each expected number, so a value that was not written fails as well.
        QCOMPARE(registry.ReadInteger(SettingsSection, "CheckBoxStayOnTop", 0), -1);
        QCOMPARE(registry.ReadInteger(SettingsSection, "RadioGroupPreviewPlaysWhat", 0), -1);
        QCOMPARE(registry.ReadInteger(SettingsSection, "CheckBoxID3UpdateGenre", 0), 2);
        // The next run reads them and shows them.
        TFormOptions next(registry);
        // The stored values have to be loaded before the dialog is shown, since the controls are
        // checked right after show().
        next.LoadFromRegistry();
        QVERIFY(next.Settings() == stored);
        next.show();
        QCOMPARE(Find<TRadioGroup>(next, "RadioGroupPreviewPlaysWhat")->ItemIndex(), 1);
        QCOMPARE(Find<QCheckBox>(next, "CheckBoxID3UpdateGenre")->checkState(),
                 Qt::PartiallyChecked);
        QCOMPARE(Find<QLineEdit>(next, "EditID3Artist")->text(), QStringLiteral("Ärtist"));
        QVERIFY(next.RadioButtonID3recreate->isChecked());
    }

    void cancelAndEscStoreNothing() {
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        const TSettings before = options.Settings();
        // Both rounds use the same dialog object, Cancel first and Esc second, so anything the
        // first round left behind would show in the second.
        for (bool esc : {false, true}) {
            RunModal(options, [&] {
                Find<QCheckBox>(options, "CheckBoxAskBeforeExiting")->click();
                Find<QComboBox>(options, "ComboBoxNormlizeAt")->setCurrentIndex(4);
                if (esc)
                    QTest::keyClick(&options, Qt::Key_Escape);
                else
                    options.ButtonCancel->click();
            });
            QVERIFY(options.Settings() == before);
            // Asks whether the value exists instead of reading it: a read would give the default
            // and could hide that something was written.
            QVERIFY(!registry.ValueExists(SettingsSection, "CheckBoxAskBeforeExiting"));
            // Shown again: the cancelled edits are gone.
            options.show();
            QVERIFY(!Find<QCheckBox>(options, "CheckBoxAskBeforeExiting")->isChecked());
            // Index 1 is what the untouched settings show; the cancelled edit had set 4.
            QCOMPARE(Find<QComboBox>(options, "ComboBoxNormlizeAt")->currentIndex(), 1);
            options.hide();
        }
    }

    void aFailingStoreIsShownAndTheDialogStillCloses() {
        TReadOnlyStore store;
        TFormOptions options(store);
        std::vector<std::string> errors;
        // Collects the texts in place of a message box, which would wait for somebody to close it.
        options.ShowErrorBox = [&](const std::string& text) { errors.push_back(text); };
        const int result = RunModal(options, [&] {
            Find<QCheckBox>(options, "CheckBoxStayOnTop")->click();
            options.ButtonOK->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // Just one message arrives, and it names a setting the test did not touch: OK writes
        // unchanged settings too, and further failures are not reported one by one.
        QCOMPARE(errors, std::vector<std::string>{"cannot write CheckBoxAskBeforeExiting"});
        // The choice still counts for the running program, though it could not be stored.
        QVERIFY(options.Settings().CheckBoxStayOnTop);
    }

    void resetShowsDefaultsButSavesOnlyOnOk() {
        TIniFile registry(RegistryPath());
        // Starts from 5, which differs from the default 60, so that the shown, the held and the
        // stored value can be told apart at each step.
        registry.WriteInteger(SettingsSection, "SpinEditMinimumCueTrackLength", 5);
        TFormOptions options(registry);
        options.LoadFromRegistry();
        RunModal(options, [&] {
            QCOMPARE(Find<QSpinBox>(options, "SpinEditMinimumCueTrackLength")->value(), 5);
            options.ButtonResetDefaults->click();
            QCOMPARE(Find<QSpinBox>(options, "SpinEditMinimumCueTrackLength")->value(), 60);
            options.ButtonCancel->click();
        });
        // The reset puts 60 into the settings in memory at once, and Cancel does not bring the 5
        // back. Only the store still has 5.
        QCOMPARE(options.Settings().SpinEditMinimumCueTrackLength, 60);
        QCOMPARE(registry.ReadInteger(SettingsSection, "SpinEditMinimumCueTrackLength", 0), 5);
        // Nothing is edited in this second round: OK alone writes the 60 left by the reset.
        RunModal(options, [&] { options.ButtonOK->click(); });
        QCOMPARE(registry.ReadInteger(SettingsSection, "SpinEditMinimumCueTrackLength", 0), 60);
    }

    void id3ModeAndUpdateBoxesEnableTheirValueControls() {
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        options.show();
        // The two arrays run in parallel: boxes[i] is the box that enables values[i]. A new pair
        // must be put at the same place in both, and the loops below count to 6.
        QCheckBox* boxes[] = {
            options.CheckBoxID3UpdateTrackName, options.CheckBoxID3UpdateArtistName,
            options.CheckBoxID3UpdateAlbumName, options.CheckBoxID3UpdateAlbumYear,
            options.CheckBoxID3UpdateGenre,     options.CheckBoxID3UpdateCommentName};
        QWidget* values[] = {options.EditID3Track,     options.EditID3Artist,
                             options.EditID3Album,     options.SpinEditID3Year,
                             options.ComboBoxID3Genre, options.EditID3Comment};
        // With all boxes checked, the mode chosen next is the only thing that can disable the
        // value controls.
        for (QCheckBox* box : boxes) box->setCheckState(Qt::Checked);
        options.RadioButtonID3Remove->click();
        for (int i = 0; i < 6; ++i) {
            QVERIFY(!boxes[i]->isEnabled());
            QVERIFY(!values[i]->isEnabled());
        }
        options.RadioButtonID3Keep->click();
        for (int i = 0; i < 6; ++i) QVERIFY(values[i]->isEnabled());
        // Unchecked disables, grayed enables like checked.
        QTest::mouseClick(options.CheckBoxID3UpdateArtistName,
                          Qt::LeftButton); // checked -> unchecked
        QVERIFY(!options.EditID3Artist->isEnabled());
        // A disabled edit is also painted like a button, its Base colour equal to Button. The
        // Active group is named in both states, so the comparison does not depend on whether the
        // edit is enabled.
        QCOMPARE(options.EditID3Artist->palette().color(QPalette::Active, QPalette::Base),
                 options.EditID3Artist->palette().color(QPalette::Active, QPalette::Button));
        // A three-state QCheckBox steps from checked to unchecked to grayed, so this second click
        // ends in the grayed state.
        QTest::mouseClick(options.CheckBoxID3UpdateArtistName, Qt::LeftButton); // -> grayed
        QCOMPARE(options.CheckBoxID3UpdateArtistName->checkState(), Qt::PartiallyChecked);
        QVERIFY(options.EditID3Artist->isEnabled());
        QVERIFY(options.EditID3Artist->palette().color(QPalette::Active, QPalette::Base) !=
                options.EditID3Artist->palette().color(QPalette::Active, QPalette::Button));
        // The edit accepts no more characters than a stored text setting may have.
        QCOMPARE(options.EditID3Artist->maxLength(), MaxSettingTextLength);
    }

    void externalPlayerDisablesStickyButtons() {
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        options.show();
        QVERIFY(options.CheckBoxStickyPreviewButtons->isEnabled());
        // The first button leaves the sticky box enabled, and the second, the external player,
        // disables it. The size is checked before the list is indexed.
        auto buttons = options.RadioGroupPreviewMode->findChildren<QRadioButton*>();
        QCOMPARE(buttons.size(), 2);
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QVERIFY(!options.CheckBoxStickyPreviewButtons->isEnabled());
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QVERIFY(options.CheckBoxStickyPreviewButtons->isEnabled());
        // The last click chose the first button, so the external player is selected again before
        // OK. Index 1 is stored as false here, the reverse of RadioGroupPreviewPlaysWhat, where it
        // is true.
        options.RadioGroupPreviewMode->SetItemIndex(1);
        options.ButtonOK->click();
        QVERIFY(!options.Settings().RadioGroupPreviewMode); // false: the external player
    }

    void genreListIsSortedAndDeleteLeavesNoGenre() {
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        QComboBox* genre = options.ComboBoxID3Genre;
        // One row more than there are genres: row 0 is the empty one.
        QCOMPARE(genre->count(), GenreCount + 1);
        QVERIFY(genre->itemText(0).isEmpty());
        // Starts at 2 because each row is compared with the one before it, and row 0 is not a
        // genre. The strict comparison of Latin-1 bytes also rules out duplicates, and it puts
        // capitals before small letters whatever the locale.
        for (int i = 2; i < genre->count(); ++i)
            QVERIFY2(genre->itemText(i - 1).toLatin1() < genre->itemText(i).toLatin1(),
                     qPrintable(genre->itemText(i)));
        // The two tables are inverse to each other: GenrePosition leads from a genre number to its
        // sorted place, GenreOrder from the place back to the number. If they disagreed, a genre
        // could be shown under one name and stored as another.
        for (int g = 0; g < GenreCount; ++g)
            QCOMPARE(options.GenreOrder()[options.GenrePosition()[g]], g);

        TSettings settings = options.Settings();
        // 17 | 0x100 is 273; its low 8 bits are 17 again, so the name shown must be
        // GenreNames[17].
        settings.ComboBoxID3Genre = 17 | 0x100; // only the low 8 bits count
        options.SetSettings(settings);
        RunModal(options, [&] {
            QCOMPARE(genre->currentText(), QString::fromLatin1(GenreNames[17]));
            // A control on a page that is not shown cannot take the focus, so the page comes
            // first.
            options.PageControlOptions->setCurrentWidget(Find<QWidget>(options, "TabSheetID3"));
            options.CheckBoxID3UpdateGenre->setCheckState(Qt::Checked);
            // setCheckState emits no clicked signal, so the click handler is called by hand. The
            // genre list has to be enabled to take the focus and the Delete key.
            options.UpdateCheckBoxClick(options.CheckBoxID3UpdateGenre);
            genre->setFocus();
            QTest::keyClick(genre, Qt::Key_Delete);
            // After Delete no row is selected at all, not even the empty row 0, and OK stores this
            // as NoID3Genre.
            QCOMPARE(genre->currentIndex(), -1);
            options.ButtonOK->click();
        });
        QCOMPARE(options.Settings().ComboBoxID3Genre, NoID3Genre);
    }

    void emptiedYearStoresZeroAndShowsEmpty() {
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        TSettings settings = options.Settings();
        // A year other than 0, so that the 0 at the end can only come from emptying the field.
        settings.SpinEditID3Year = 1999;
        options.SetSettings(settings);
        RunModal(options, [&] {
            QCOMPARE(options.SpinEditID3Year->text(), QStringLiteral("1999"));
            // Empties the text inside the spin box. By default a QSpinBox goes back to its
            // previous value when editing ends on a text it cannot read, here 1999; the dialog
            // must take the empty text as 0 instead.
            options.SpinEditID3Year->findChild<QLineEdit*>()->clear();
            options.ButtonOK->click();
        });
        QCOMPARE(options.Settings().SpinEditID3Year, 0);
        options.show();
        // A 0 is shown as blank, and trimmed() lets a text of spaces count as blank too.
        QVERIFY(options.SpinEditID3Year->text().trimmed().isEmpty());
    }

    // Emptied with the keyboard, the year stays empty whether Enter or a
    // click on OK ends the dialog: the year 0, not the old one.
    void emptiedYearByTheKeyboardStoresZero_data() {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter") << true;
        QTest::newRow("OK clicked") << false;
    }
    void emptiedYearByTheKeyboardStoresZero() {
        QFETCH(bool, enter);
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        TSettings settings = options.Settings();
        settings.SpinEditID3Year = 1999;
        // The year's update box is set as well, because the field takes keys only while it is
        // enabled.
        settings.CheckBoxID3UpdateAlbumYear = true;
        options.SetSettings(settings);
        RunModal(options, [&] {
            QSpinBox* year = options.SpinEditID3Year;
            // Finds the page that holds the year field by its parents, so the test does not depend
            // on the order of the pages.
            for (int i = 0; i < options.PageControlOptions->count(); ++i)
                if (options.PageControlOptions->widget(i)->isAncestorOf(year))
                    options.PageControlOptions->setCurrentIndex(i);
            // Keyboard focus belongs to the active window, so the dialog is activated before the
            // field asks for it; QApplication::focusWidget() could otherwise be null below.
            QApplication::setActiveWindow(&options);
            year->setFocus(Qt::OtherFocusReason);
            // Ctrl+A selects the whole year, so a single Backspace empties the field.
            QTest::keyClick(year, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            // The two ways end the edit differently: Return goes to the focused widget first, a
            // click goes straight to the button.
            if (enter)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else
                QTest::mouseClick(options.ButtonOK, Qt::LeftButton);
        });
        QCOMPARE(options.Settings().SpinEditID3Year, 0);
    }

    void dialogKeepsItsPageAndEveryPageFits() {
        TIniFile registry(RegistryPath());
        TFormOptions options(registry);
        options.show();
        // The client size is a lower bound: the window may grow, for instance for a wider font,
        // but not shrink below it.
        QVERIFY(options.width() >= TFormOptions::ClientWidth);
        QVERIFY(options.height() >= TFormOptions::ClientHeight);
        QCOMPARE(options.PageControlOptions->count(), 8);
        for (int i = 0; i < options.PageControlOptions->count(); ++i) {
            options.PageControlOptions->setCurrentIndex(i);
            // Lets the page just chosen be laid out before its texts are measured and its picture
            // is taken.
            QCoreApplication::processEvents();
            QVERIFY2(test::ClippedTexts(options).isEmpty(),
                     qPrintable(test::ClippedTexts(options).join(", ")));
            test::SaveScreenshot(options,
                                 QStringLiteral("options-%1-%2")
                                     .arg(i)
                                     .arg(options.PageControlOptions->widget(i)->objectName()));
        }
        // Page 5 is chosen because the loop ended on page 7: showing the dialog again must neither
        // go to the first page nor to the last one.
        options.PageControlOptions->setCurrentIndex(5);
        options.hide();
        options.show();
        QCOMPARE(options.PageControlOptions->currentIndex(), 5);
    }

    // Only a change of the silence-detection mode analyses the open file
    // again; the new analysis sets the amplification to its default.
    void okReanalysesOnlyForTheSilenceDetectionMode() {
        test::TProgram program(dir.path());
        const QString song = dir.filePath("song.mp3");
        // QFile::copy does not overwrite an existing file, so an old copy has to go first. The
        // program then works on the copy and not on the fixture.
        QFile::remove(song);
        QVERIFY(QFile::copy(
            QString::fromStdString(test::FixturePath("silence-tone-silence-lame-64k-mono.mp3")),
            song));
        program.commands->OpenSelectedFile(song);
        QVERIFY(program.Errors.empty());
        // The 2 serves as a mark: it survives as long as the file is not analysed again, and turns
        // to 0 when it is.
        program.main.TrackBarAmplification->setValue(2);
        QCOMPARE(program.commands->Session().Amplification(), 2);

        QTimer::singleShot(0, &program.options, [&] {
            Find<QCheckBox>(program.options, "CheckBoxOverwriteAsk")->click();
            program.options.ButtonOK->click();
        });
        // Runs the dialog and returns after it is closed, which is why the timer that clicks OK is
        // started first. An unrelated setting is changed here, so the 2 must remain.
        program.commands->MenuOptionsClick();
        QVERIFY(program.commands->Session().Settings().CheckBoxOverwriteAsk);
        QCOMPARE(program.commands->Session().Amplification(), 2);

        // F10 opens the same dialog.
        QTimer::singleShot(0, &program.options, [&] {
            QVERIFY(program.options.isVisible());
            Find<TRadioGroup>(program.options, "RadioGroupTrimAggressivity")->SetItemIndex(1);
            program.options.ButtonOK->click();
        });
        // The key click returns once the dialog is closed, so the new settings can be checked
        // right away.
        QTest::keyClick(&program.main, Qt::Key_F10);
        QCOMPARE(program.commands->Session().Settings().RadioGroupTrimAggressivity, 1);
        // The new analysis has put the default 0 in place of the 2, and the track bar has to
        // follow the session.
        QCOMPARE(program.commands->Session().Amplification(), 0);
        QCOMPARE(program.main.TrackBarAmplification->value(), 0);
        QVERIFY(program.main.FileIsOpen());
        QVERIFY(program.Errors.empty());
    }

    // The tag code page is kept with the registry values; an open file's tag
    // texts are read again in it.
    void tagCodePageGoesToTheRegistryAndTheSession() {
        test::TProgram program(dir.path());
        // The entry that follows the interface language gives ChineseSimplified here, as the
        // program starts with its built-in Chinese texts.
        QCOMPARE(program.commands->Session().Settings().TagCodePage, TCodePage::ChineseSimplified);
        QTimer::singleShot(0, &program.options, [&] {
            auto* pages = Find<QComboBox>(program.options, "ComboBoxTagCodePage");
            QCOMPARE(pages->currentIndex(), 0); // as the interface language
            pages->setCurrentIndex(pages->findText(QStringLiteral("CP1252")));
            program.options.ButtonOK->click();
        });
        program.commands->MenuOptionsClick();
        // The store holds the page by its name, CP1252, while the session holds the enum value
        // Western.
        QCOMPARE(program.registry.ReadString(SettingsSection, RegistryValue::TagCodePage, ""),
                 std::string("CP1252"));
        QCOMPARE(program.commands->Session().Settings().TagCodePage, TCodePage::Western);
        QTimer::singleShot(0, &program.options, [&] {
            QCOMPARE(Find<QComboBox>(program.options, "ComboBoxTagCodePage")->currentText(),
                     QStringLiteral("CP1252"));
            // Back to the first entry: the session must return to the page of the interface
            // language, ChineseSimplified, and not stay at Western.
            Find<QComboBox>(program.options, "ComboBoxTagCodePage")->setCurrentIndex(0);
            program.options.ButtonOK->click();
        });
        program.commands->MenuOptionsClick();
        QCOMPARE(program.commands->Session().Settings().TagCodePage, TCodePage::ChineseSimplified);
    }

    // The same change with no file open analyses nothing and keeps the
    // window's no-file text.
    void okWithoutAFileKeepsTheNoFileState() {
        test::TProgram program(dir.path());
        // The text is taken from the window before the change, so the test does not repeat its
        // wording.
        const QString noFile = program.main.EditName->text();
        // Two empty texts would compare equal at the end and prove nothing.
        QVERIFY(!noFile.isEmpty());
        QTimer::singleShot(0, &program.options, [&] {
            Find<TRadioGroup>(program.options, "RadioGroupTrimAggressivity")->SetItemIndex(2);
            program.options.ButtonOK->click();
        });
        program.commands->MenuOptionsClick();
        // The dialog was confirmed with a new trim mode, yet no file may count as open and no
        // error may be reported.
        QVERIFY(!program.main.FileIsOpen());
        QCOMPARE(program.main.EditName->text(), noFile);
        QVERIFY(program.Errors.empty());
    }
};

} // namespace mivelo

// The class lies in a namespace, so its full name is needed here, outside it.
QTEST_MAIN(mivelo::OptionsTest)
#include "OptionsQtTest.moc"
