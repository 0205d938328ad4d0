/*
 * Drives a TTimeSpin through its setters, fields, spin buttons and keys, and compares three
 * results: the texts of its fields, the value it reads from them and the number of Change signals.
 * Tests that depend on focus place the widget in a THost, a shown and active window with a second
 * edit to move the focus to; the others use the bare widget. A signal spy is attached after the
 * starting value is set, where there is one, so the counts cover the tested action alone.
 */
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "controls/TimeSpin.h"

using mivelo::TCustomEditMultiSpin;
using mivelo::TTimeSpin;

namespace {

// Joins the raw field texts rather than formatting GetValue, so missing zeros and empty fields
// stay visible: a cleared widget gives "::", though its value reads as 0.
QString Shown(const TTimeSpin& spin) {
    return spin.HoursField()->text() + ':' + spin.MinutesField()->text() + ':' +
           spin.SecondsField()->text();
}

// An unknown or empty name gives nullptr. stepping() uses that for its row without a focused
// field; typingAndLeaving() uses the result unchecked, so its rows must name a real field.
TCustomEditMultiSpin* FieldByName(TTimeSpin& spin, const QString& name) {
    if (name == "hours") return spin.HoursField();
    if (name == "minutes") return spin.MinutesField();
    if (name == "seconds") return spin.SecondsField();
    return nullptr;
}

// A shown, active window, so that focus changes deliver their events as they
// do for the user.
struct THost {
    // Must stay the first member: the two widgets below take its address as their parent when they
    // are constructed, and it deletes them with itself.
    QWidget window;
    TTimeSpin* spin = new TTimeSpin(&window);
    // A place for the focus outside the spin, so a test can leave the fields as a user would.
    QLineEdit* after = new QLineEdit(&window);

    THost() {
        window.resize(200, 60);
        spin->move(10, 10);
        after->move(10, 35);
        window.show();
        window.activateWindow();
        // Without an active window setFocus() gives no widget the keyboard focus, and the checks
        // on CurrentField would fail.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

// Qt Test runs the private slots in order and calls a slot once for each row its "_data" partner
// adds. Every test builds its own widgets, so none depends on what an earlier one left behind.
class TTimeSpinTest : public QObject {
    Q_OBJECT
private slots:
    void construction() {
        TTimeSpin spin;
        QCOMPARE(spin.size(), QSize(69, 22));
        QCOMPARE(spin.Min(), 0);
        // 9:59:59 in seconds: 9 * 3600 + 59 * 60 + 59. The hours field itself still takes up to 99
        // here; SetMax() is what narrows it.
        QCOMPARE(spin.Max(), 35999);
        QVERIFY(spin.AutoReset());
        QCOMPARE(Shown(spin), QString("00:00:00"));
        QCOMPARE(spin.HoursField()->FieldMax(), 99);
        // The chain runs from the smaller unit to the larger and ends at the hours. Return moves
        // the focus the other way, see enterMovesToNextField().
        QCOMPARE(spin.MinutesField()->NextField(), spin.HoursField());
        QCOMPARE(spin.SecondsField()->NextField(), spin.MinutesField());
        QCOMPARE(spin.HoursField()->NextField(), nullptr);
        // Resizing is refused.
        spin.resize(200, 50);
        QCOMPARE(spin.size(), QSize(69, 22));
    }

    // The largest unit that the maximum reaches gets its share of it, and the units below get 59.
    // 125 is 2:05, so hours 0, minutes 2, seconds 59; 45 stays under a minute, so the seconds
    // themselves stop at 45.
    void setMaxNarrowsFields_data() {
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        // Up to 2:05 the seconds field must still reach 59, for 1:59.
        QTest::newRow("2:05") << 125 << 0 << 2 << 59;
        QTest::newRow("0:45") << 45 << 0 << 0 << 45;
        // Minutes and seconds go to 59 although the maximum has zeros there, or 0:59:59 could not
        // be entered.
        QTest::newRow("1:00:00") << 3600 << 1 << 59 << 59;
        QTest::newRow("9:59:59") << 35999 << 9 << 59 << 59;
        // The starting value of 30 lies above this maximum, so this row shows that SetMax() leaves
        // even a value out of range as it is.
        QTest::newRow("zero") << 0 << 0 << 0 << 0;
    }
    void setMaxNarrowsFields() {
        QFETCH(int, max);
        TTimeSpin spin;
        spin.SetValue(30);
        QSignalSpy changes(&spin, &TTimeSpin::Change);
        spin.SetMax(max);
        QCOMPARE(spin.Max(), max);
        QFETCH(int, hours);
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QCOMPARE(spin.HoursField()->FieldMax(), hours);
        QCOMPARE(spin.MinutesField()->FieldMax(), minutes);
        QCOMPARE(spin.SecondsField()->FieldMax(), seconds);
        // The shown value stays and nothing is reported.
        QCOMPARE(Shown(spin), QString("00:00:30"));
        QCOMPARE(changes.count(), 0);
    }

    // Up and Down from the spin button and from the keyboard, with carry,
    // borrow and the stop at the bounds.
    void stepping_data() {
        // The rows give bounds, start and focused field, then one step and its outcome. A step
        // that ends on the value it started from counts 0 changes.
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("field"); // focused field, empty for none
        QTest::addColumn<QString>("step");  // button-up, key-up, plus, button-down, ...
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("changes");

        QTest::newRow("no field steps seconds") << 35999 << 0 << 0 << ""
                                                << "button-up"
                                                << "00:00:01" << 1;
        // A maximum of 125 leaves the hours field a maximum of 0, so there is nothing to step in
        // it and the seconds are stepped instead, despite the focus.
        QTest::newRow("hours max 0 steps seconds") << 125 << 0 << 0 << "hours"
                                                   << "button-up"
                                                   << "00:00:01" << 1;
        QTest::newRow("carry to the hour") << 35999 << 0 << 3599 << "seconds"
                                           << "button-up"
                                           << "01:00:00" << 1;
        // 3570 is 00:59:30. A minute more carries into the hour and keeps the seconds.
        QTest::newRow("minutes carry") << 35999 << 0 << 3570 << "minutes"
                                       << "key-up"
                                       << "01:00:30" << 1;
        QTest::newRow("up at max keeps max") << 35999 << 0 << 35999 << "seconds"
                                             << "button-up"
                                             << "09:59:59" << 0;
        // 126 would be 2:06, which fits the fields' own maxima of 2 and 59, so it is the maximum
        // of the whole value that stops it.
        QTest::newRow("up past a small max stops at max") << 125 << 0 << 125 << "seconds"
                                                          << "plus"
                                                          << "00:02:05" << 0;
        QTest::newRow("up wrapping the hours stops at max") << 35999 << 0 << 35999 << "hours"
                                                            << "key-up"
                                                            << "09:59:59" << 0;
        // The start of 0 lies below the minimum of 100. One step up gives 1, still too low, so the
        // value jumps to 100, which is 1:40.
        QTest::newRow("up below min goes to min") << 35999 << 100 << 0 << "seconds"
                                                  << "button-up"
                                                  << "00:01:40" << 1;
        QTest::newRow("borrow from the hour") << 35999 << 0 << 3600 << "seconds"
                                              << "button-down"
                                              << "00:59:59" << 1;
        QTest::newRow("down at zero borrows, wraps, gives min") << 35999 << 0 << 0 << "seconds"
                                                                << "button-down"
                                                                << "00:00:00" << 0;
        // A minute less than 30 seconds is below zero, so the result is the minimum, not an
        // unchanged 30; hence the one report.
        QTest::newRow("down minutes at zero gives min") << 35999 << 0 << 30 << "minutes"
                                                        << "minus"
                                                        << "00:00:00" << 1;
        // 25 less 60 falls under the minimum of 20 and stops there.
        QTest::newRow("down below min gives min") << 35999 << 20 << 25 << "minutes"
                                                  << "key-down"
                                                  << "00:00:20" << 1;
        QTest::newRow("down key") << 35999 << 0 << 61 << "seconds"
                                  << "key-down"
                                  << "00:01:00" << 1;
    }
    void stepping() {
        QFETCH(int, max);
        QFETCH(int, min);
        QFETCH(int, start);
        QFETCH(QString, field);
        QFETCH(QString, step);
        QFETCH(QString, shown);
        QFETCH(int, changes);

        THost host;
        TTimeSpin& spin = *host.spin;
        // The order matters: the maximum comes first because SetValue() clamps to it, and the
        // minimum last so that a row can start below it, as "up below min goes to min" does.
        spin.SetMax(max);
        spin.SetValue(start);
        spin.SetMin(min);
        if (TCustomEditMultiSpin* f = FieldByName(spin, field)) {
            f->setFocus();
            QCOMPARE(spin.CurrentField(), f);
        } else {
            // The focus goes to the edit outside the spin, so the step starts with no current
            // field.
            host.after->setFocus();
            QCOMPARE(spin.CurrentField(), nullptr);
        }
        QSignalSpy spy(&spin, &TTimeSpin::Change);
        QWidget* keyTarget = spin.CurrentField() ? spin.CurrentField() : spin.SecondsField();
        if (step == "button-up")
            QTest::mouseClick(spin.UpButton(), Qt::LeftButton);
        else if (step == "button-down")
            QTest::mouseClick(spin.DownButton(), Qt::LeftButton);
        else if (step == "key-up")
            QTest::keyClick(keyTarget, Qt::Key_Up);
        else if (step == "key-down")
            QTest::keyClick(keyTarget, Qt::Key_Down);
        else if (step == "plus")
            QTest::keyClick(keyTarget, '+');
        else if (step == "minus")
            QTest::keyClick(keyTarget, '-');
        else
            QFAIL("unknown step");
        QCOMPARE(Shown(spin), shown);
        // One report for the outcome, never one for a value passed on the way.
        QCOMPARE(spy.count(), changes);
        // This holds for the row that began without a focused field too: a step leaves the focus
        // in one of the fields.
        QVERIFY(spin.CurrentField() != nullptr);
    }

    void typingAndLeaving_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        QTest::newRow("one digit gets its zero") << "seconds"
                                                 << "7"
                                                 << "00:00:07" << 7;
        QTest::newRow("minutes above 59") << "minutes"
                                          << "75"
                                          << "00:59:00" << 3540;
        // Typing is limited by the field's maximum, not by that of the whole value: 99 hours are
        // 356400 seconds, far above Max, and still read back and stay shown.
        QTest::newRow("hours up to 99") << "hours"
                                        << "99"
                                        << "99:00:00" << 99 * 3600;
        QTest::newRow("letters are swallowed") << "seconds"
                                               << "a4b"
                                               << "00:00:04" << 4;
        QTest::newRow("third digit refused") << "seconds"
                                             << "123"
                                             << "00:00:12" << 12;
        QTest::newRow("empty field") << "seconds"
                                     << ""
                                     << "00:00:00" << 0;
    }
    void typingAndLeaving() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, value);
        THost host;
        TTimeSpin& spin = *host.spin;
        TCustomEditMultiSpin* f = FieldByName(spin, field);
        f->setFocus();
        f->selectAll();
        // Empties the field first. In the "empty field" row nothing is typed after this, and the
        // old "00" would otherwise remain and hide what is tested.
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClicks(f, typed);
        // Read while the field still has the focus, so it covers what GetValue() makes of an
        // unfinished entry; the padded and corrected text is checked after leaving.
        QCOMPARE(spin.GetValue(), value);
        host.after->setFocus();
        QCOMPARE(Shown(spin), shown);
        QCOMPARE(spin.CurrentField(), nullptr);
    }

    void typingReportsEachValue() {
        THost host;
        TTimeSpin& spin = *host.spin;
        spin.SetValue(0);
        QSignalSpy spy(&spin, &TTimeSpin::Change);
        spin.MinutesField()->setFocus();
        spin.MinutesField()->selectAll();
        // The selected text is replaced by the first key, so the values passed are 420 and then
        // 3540.
        QTest::keyClicks(spin.MinutesField(), "75");
        // "7" is 7 minutes, "75" reads as 59 minutes.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spin.GetValue(), 59 * 60);
        // Leaving turns the text into "59", but the value was 3540 already, so no third report
        // follows.
        host.after->setFocus();
        QCOMPARE(spy.count(), 2);
    }

    // GetValue() applies the maxima of the fields, GetClampedValue() also Min and Max. In the last
    // row the fields read 0 and the minimum raises that to 10.
    void clampedValue_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("typedHours");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("clamped");
        QTest::newRow("within") << 0 << 35999 << "02" << 7200 << 7200;
        QTest::newRow("above max") << 0 << 125 << "05" << 0 << 0; // field max 0 for hours
        // Two hours are exactly the maximum, and the hours field's own maximum is 2 here, so both
        // readings give 7200.
        QTest::newRow("hours above max") << 0 << 7200 << "02" << 7200 << 7200;
        QTest::newRow("below min") << 10 << 35999 << "00" << 0 << 10;
    }
    void clampedValue() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QString, typedHours);
        QFETCH(int, value);
        QFETCH(int, clamped);
        TTimeSpin spin;
        spin.SetMin(min);
        spin.SetMax(max);
        // Sets the text directly, past the keyboard and past SetValue(), which would clamp the
        // value itself.
        spin.HoursField()->setText(typedHours);
        QCOMPARE(spin.GetValue(), value);
        QCOMPARE(spin.GetClampedValue(), clamped);
    }

    void setValue() {
        TTimeSpin spin;
        QSignalSpy spy(&spin, &TTimeSpin::Change);
        spin.SetValue(3725);
        QCOMPARE(Shown(spin), QString("01:02:05"));
        spin.SetValue(3725);
        // The second call with the same value is not reported.
        QCOMPARE(spy.count(), 1);
        spin.SetValue(99999); // clamped to Max
        QCOMPARE(Shown(spin), QString("09:59:59"));
        // Clamped to the minimum of 0, which differs from the 35999 before it and so makes the
        // third report.
        spin.SetValue(-5);
        QCOMPARE(Shown(spin), QString("00:00:00"));
        QCOMPARE(spy.count(), 3);
        // Each field is also held to its own maximum.
        spin.SetMax(125);
        // Were the seconds held to the 5 of 2:05, this would not show as 1:59.
        spin.SetValue(119);
        QCOMPARE(Shown(spin), QString("00:01:59"));
    }

    // With auto reset, disabling empties the fields and enabling fills them with zeros; without
    // it, the 65 seconds stay shown through both.
    void enablingAndClearing_data() {
        QTest::addColumn<bool>("autoReset");
        QTest::addColumn<QString>("disabled");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("auto reset") << true << "::"
                                    << "00:00:00";
        QTest::newRow("no auto reset") << false << "00:01:05"
                                       << "00:01:05";
    }
    void enablingAndClearing() {
        QFETCH(bool, autoReset);
        QFETCH(QString, disabled);
        QFETCH(QString, enabled);
        TTimeSpin spin;
        spin.SetAutoReset(autoReset);
        spin.SetValue(65);
        spin.SetEnabled(false);
        QVERIFY(!spin.isEnabled());
        QCOMPARE(Shown(spin), disabled);
        spin.SetEnabled(true);
        QCOMPARE(Shown(spin), enabled);
        // Enabling what is enabled already keeps the value the user set.
        spin.SetValue(70);
        spin.SetEnabled(true);
        QCOMPARE(spin.GetValue(), 70);
    }

    void enablingReportsOnlyANewValue() {
        TTimeSpin spin;
        spin.SetValue(65);
        QSignalSpy spy(&spin, &TTimeSpin::Change);
        spin.SetEnabled(false); // empty fields read as 0
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spin.GetValue(), 0);
        spin.SetEnabled(true); // already reported 0
        QCOMPARE(spy.count(), 1);

        TTimeSpin fresh; // nothing reported yet
        QSignalSpy freshSpy(&fresh, &TTimeSpin::Change);
        fresh.SetEnabled(false);
        fresh.SetEnabled(true);
        // One report for both calls: the emptied fields read as 0, which is new to a widget that
        // has reported nothing, and the zeros set on enabling are the same value again.
        QCOMPARE(freshSpy.count(), 1);
        QCOMPARE(Shown(fresh), QString("00:00:00"));
    }

    // Disabling through the parent is Qt's own propagation and does not pass through SetEnabled(),
    // so the value survives although auto reset is on by default.
    void parentDisablingKeepsValue() {
        QWidget parent;
        auto* spin = new TTimeSpin(&parent);
        spin->SetValue(42);
        parent.setEnabled(false);
        QVERIFY(!spin->isEnabled());
        parent.setEnabled(true);
        QCOMPARE(spin->GetValue(), 42);
    }

    void clear() {
        TTimeSpin spin;
        spin.SetValue(3725);
        QSignalSpy spy(&spin, &TTimeSpin::Change);
        spin.Clear();
        QCOMPARE(Shown(spin), QString("::"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spin.GetValue(), 0);
    }

    void enterMovesToNextField() {
        THost host;
        TTimeSpin& spin = *host.spin;
        spin.HoursField()->setFocus();
        spin.HoursField()->selectAll();
        QTest::keyClicks(spin.HoursField(), "1");
        QTest::keyClick(spin.HoursField(), Qt::Key_Return);
        QCOMPARE(spin.CurrentField(), spin.MinutesField());
        // The single digit gets its zero because Return moved the focus out of the field.
        QCOMPARE(spin.HoursField()->text(), QString("01"));
        QTest::keyClick(spin.MinutesField(), Qt::Key_Return);
        QTest::keyClick(spin.SecondsField(), Qt::Key_Return);
        // The last field hands the focus back to the first.
        QCOMPARE(spin.CurrentField(), spin.HoursField());
    }

    void screenshot() {
        QWidget window;
        // Room for two spins of 69 by 22 side by side: the second ends at 90 + 69 = 159, within
        // the 170.
        window.setFixedSize(170, 34);
        auto* enabled = new TTimeSpin(&window);
        enabled->move(6, 6);
        enabled->SetValue(3725);
        auto* disabled = new TTimeSpin(&window);
        disabled->move(90, 6);
        // Shows the emptied fields, as auto reset is on.
        disabled->SetEnabled(false);
        window.show();
        const QPixmap shot = window.grab();
        QVERIFY(shot.save(MIVELO_SCREENSHOTS "/TimeSpin.png"));
        // Two-digit fields at 8 points are hard to judge at their real size.
        QVERIFY(shot.scaled(shot.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .save(MIVELO_SCREENSHOTS "/TimeSpin-x4.png"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TTimeSpinTest)
#include "TimeSpinQtTest.moc"
