/*
 * Checks the settings store against real QSettings files in a temporary folder: values written
 * through one store are read back by another, absent or unsuitable values give the caller's
 * default, and a file that cannot be opened is reported. A section of the store is a QSettings
 * organisation with a file of its own, which lets the tests look at or spoil the contents
 * directly. The folder is set once before the first test, and the files are emptied before each
 * one.
 */
#include <climits>

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "base/Caller.h"
#include "platform/RegistryStore.h"
#include "settings/SettingsModel.h"

using mivelo::TRegistryStore;

// Every test works in a temporary settings folder; the user's own settings
// are never read or written.
class TRegistryStoreTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home_;

    // Clears both organisations the tests write to. The temporaries write the emptied files out
    // when they are destroyed, at the end of each statement.
    void Wipe() {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Mivelo", QString()).clear();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Other", QString()).clear();
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // Has to come before the first QSettings object, since a new path does not reach objects
        // that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path());
    }
    // Qt runs this before each test and before each row of a data-driven one, so no row sees the
    // value of the row before.
    void init() { Wipe(); }

    void storesInTheTemporaryFolder() {
        {
            // The inner block destroys the store, so that its value has been written out before
            // the file is looked for.
            TRegistryStore store;
            store.WriteInteger("Mivelo", "MainFormTop", 10);
        }
        const QSettings check(QSettings::NativeFormat, QSettings::UserScope, "Mivelo", QString());
        QVERIFY2(check.fileName().startsWith(home_.path()), qPrintable(check.fileName()));
        QVERIFY(QFile::exists(check.fileName()));
    }

    void integers_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << 0;
        // A flag that is on is stored as -1, so negative numbers must survive.
        QTest::newRow("true flag") << -1;
        QTest::newRow("one") << 1;
        QTest::newRow("smallest") << INT_MIN;
        QTest::newRow("largest") << INT_MAX;
    }
    void integers() {
        QFETCH(int, value);
        {
            TRegistryStore store;
            store.WriteInteger("Mivelo", "Value", value);
            QCOMPARE(store.ReadInteger("Mivelo", "Value", 7), value);
        }
        TRegistryStore later; // another run
        QCOMPARE(later.ReadInteger("Mivelo", "Value", 7), value);
    }

    // Texts that mean something in the file format: an unquoted comma would make a list, a leading
    // @ marks an encoded variant, blanks at the ends are cut unless quoted, and a semicolon or
    // backslash needs escaping.
    void strings_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("word") << "English";
        QTest::newRow("chinese") << "简体中文";
        QTest::newRow("comma") << "a, b";
        QTest::newRow("at sign") << "@Variant(x)";
        QTest::newRow("blanks") << "  both ends  ";
        QTest::newRow("backslash and equals") << "C:\\x=1;y";
    }
    void strings() {
        QFETCH(QString, value);
        const std::string text = value.toStdString();
        {
            TRegistryStore store;
            store.WriteString("Mivelo", "Language", text);
        }
        TRegistryStore later;
        QCOMPARE(later.ReadString("Mivelo", "Language", "default"), text);
    }

    void absentValuesGiveTheDefault() {
        TRegistryStore store;
        // The defaults differ from 0 and from empty text, so a store that returned those for an
        // absent value would be caught.
        QCOMPARE(store.ReadInteger("Mivelo", "Missing", 42), 42);
        QCOMPARE(store.ReadString("Mivelo", "Missing", "none"), std::string("none"));
        QCOMPARE(store.ReadInteger("NoSuchSection", "Missing", -3), -3);
    }

    // A text counts as an integer only as a whole: 12x gives the default 9, not 12. Empty text is
    // no number either.
    void conversions_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("integer");
        QTest::newRow("decimal text") << "42" << 42;
        QTest::newRow("negative text") << "-1" << -1;
        QTest::newRow("not a number") << "abc" << 9;
        QTest::newRow("trailing junk") << "12x" << 9;
        QTest::newRow("empty") << "" << 9;
    }
    void conversions() {
        QFETCH(QString, stored);
        QFETCH(int, integer);
        TRegistryStore store;
        store.WriteString("Mivelo", "Value", stored.toStdString());
        QCOMPARE(store.ReadInteger("Mivelo", "Value", 9), integer);
    }

    void integerReadAsString() {
        TRegistryStore store;
        store.WriteInteger("Mivelo", "Value", -5);
        QCOMPARE(store.ReadString("Mivelo", "Value", ""), std::string("-5"));
    }

    void sectionsAreSeparate() {
        TRegistryStore store;
        store.WriteInteger("Mivelo", "Value", 1);
        store.WriteInteger("Other", "Value", 2);
        // Both sections use the same value name, so a shared file would return 2 for the first.
        QCOMPARE(store.ReadInteger("Mivelo", "Value", 0), 1);
        QCOMPARE(store.ReadInteger("Other", "Value", 0), 2);
    }

    // A value of a kind this program never writes (another program's, or
    // an edited file's) is ignored: the default, and the start goes on.
    void valueOfAnotherKindGivesTheDefault() {
        {
            // Written past the store, with types it does not write itself. The block ends before
            // the store is made, so the values are in the file by then.
            QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Mivelo", QString());
            raw.setValue("MainFormTop", QStringList{"1", "2"});
            raw.setValue("Language", QByteArray("\x01\x02", 2));
            raw.setValue("MainFormLeft", QRect(1, 2, 3, 4));
        }
        TRegistryStore store;
        QCOMPARE(store.ReadInteger("Mivelo", "MainFormTop", 7), 7);
        QCOMPARE(store.ReadString("Mivelo", "MainFormTop", "d"), std::string("d"));
        QCOMPARE(store.ReadString("Mivelo", "Language", "none"), std::string("none"));
        QCOMPARE(store.ReadInteger("Mivelo", "MainFormLeft", -3), -3);
    }

    // A store that cannot be written (its file a folder, or another user's)
    // raises an error naming the value; reading it gives the defaults.
    void anUnwritableStoreRaisesOnWriteAndReadsDefaults() {
        // Qt is asked for the path, as the name and ending of the file are its own choice.
        const QString file =
            QSettings(QSettings::NativeFormat, QSettings::UserScope, "Mivelo", QString())
                .fileName();
        QFile::remove(file);
        // A folder under the file's name cannot be opened for writing even by root, whereas taking
        // away permissions would not stop root.
        QVERIFY(QDir().mkpath(file));
        TRegistryStore store;
        QCOMPARE(store.ReadInteger("Mivelo", "MainFormTop", 5), 5);
        // The write has to fail at this call and not later when the object is destroyed, where
        // nobody could be told.
        QVERIFY_THROWS_EXCEPTION(mivelo::TUserError,
                                 store.WriteInteger("Mivelo", "LocaleMessageCounter", 1));
        // The store that could not be read is named, once, for the start to tell.
        QCOMPARE(store.ReadString("Mivelo", "Language", "x"), std::string("x"));
        // Two reads have failed by now, yet the path is listed a single time.
        QCOMPARE(store.ReadFailures(), std::vector<std::string>{file.toStdString()});
        // The folder has to go, or the store below would meet the same obstacle.
        QVERIFY(QDir().rmdir(file));
        // A store that is read names nothing.
        TRegistryStore readable;
        readable.WriteInteger("Mivelo", "MainFormTop", 7);
        // Read through a second store while the first is still open: the value does not wait for
        // the first one to be destroyed.
        QCOMPARE(TRegistryStore().ReadInteger("Mivelo", "MainFormTop", 0), 7);
        QVERIFY(readable.ReadFailures().empty());
    }

    // The values the main window and the localization keep beside the settings.
    void registryOnlyValues() {
        namespace R = mivelo::RegistryValue;
        {
            TRegistryStore store;
            // Positions beyond the screen come back unchanged; the store does not limit them.
            store.WriteInteger("Mivelo", R::MainFormTop, 5000);
            store.WriteInteger("Mivelo", R::MainFormLeft, -20);
            store.WriteInteger("Mivelo", R::ControlTrimActivePage, 1);
            store.WriteInteger("Mivelo", R::AmpWarningHasAlreadyBeenDisplayed, 1);
            store.WriteInteger("Mivelo", R::LocaleMessageCounter, 17);
            store.WriteString("Mivelo", R::Language, "English");
        }
        TRegistryStore store;
        QCOMPARE(store.ReadInteger("Mivelo", R::MainFormTop, 0), 5000);
        QCOMPARE(store.ReadInteger("Mivelo", R::MainFormLeft, 0), -20);
        QCOMPARE(store.ReadInteger("Mivelo", R::ControlTrimActivePage, 0), 1);
        QCOMPARE(store.ReadInteger("Mivelo", R::AmpWarningHasAlreadyBeenDisplayed, 0), 1);
        QCOMPARE(store.ReadInteger("Mivelo", R::LocaleMessageCounter, 0), 17);
        QCOMPARE(store.ReadString("Mivelo", R::Language, ""), std::string("English"));
    }

    void settingsModelRoundTrip() {
        mivelo::TSettings changed;
        changed.CheckBoxAskBeforeExiting = true;
        changed.CheckBoxCloseAfterSave = false;
        changed.TrackBarDefaultAmplification = -8;
        changed.CheckBoxID3UpdateGenre = 2;
        // Chinese text and a comma together, which has to come back as one text and not as a list.
        changed.EditID3Artist = "艺人, 名字";
        changed.ComboBoxID3Genre = 147;
        {
            TRegistryStore store;
            mivelo::SaveSettings(changed, store);
        }
        mivelo::TSettings loaded;
        TRegistryStore store;
        mivelo::LoadSettings(loaded, store);
        QVERIFY(loaded == changed);
        // Flags are stored as -1 for true.
        QCOMPARE(store.ReadInteger("Mivelo", "CheckBoxAskBeforeExiting", 0), -1);
    }

    void firstRunKeepsTheDefaults() {
        mivelo::TSettings loaded;
        TRegistryStore store;
        mivelo::LoadSettings(loaded, store);
        // The store is empty here, so a default that LoadSettings applied differently from the one
        // in the struct would show up.
        QVERIFY(loaded == mivelo::TSettings{});
        // Loading writes nothing.
        const QSettings check(QSettings::NativeFormat, QSettings::UserScope, "Mivelo", QString());
        QVERIFY(check.allKeys().isEmpty());
    }
};

// No windows are used, so a core application is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TRegistryStoreTest)
#include "RegistryStoreQtTest.moc"
