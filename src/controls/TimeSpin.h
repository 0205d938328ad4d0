// The hours:minutes:seconds spin control of the trim range. It keeps a whole
// number of seconds between Min and Max, lets the user type digits or step
// the focused field with carry and borrow, and reports each distinct value
// once through Change().
#pragma once

#include <QFrame>
#include <QLineEdit>

class QLabel;
class QToolButton;

namespace mivelo {

class TTimeSpin;

// One two-digit field; NextField is the next higher one, which takes the
// carry and the borrow.
class TCustomEditMultiSpin : public QLineEdit {
    Q_OBJECT
public:
    TCustomEditMultiSpin(TTimeSpin* owner, int left, int fieldMax, TCustomEditMultiSpin* nextField);

    int FieldMax() const { return fieldMax_; }
    void SetFieldMax(int fieldMax) { fieldMax_ = fieldMax; }
    TCustomEditMultiSpin* NextField() const { return nextField_; }

    // The digits as typed, unclamped; 0 unless the text has one or two characters.
    int RawValue() const;
    // RawValue clamped to 0..FieldMax.
    int Value() const;
    // Shows v clamped to 0..FieldMax as exactly two digits.
    void SetFieldValue(int v);
    // Returns the carry.
    bool Increment();
    // Returns the borrow.
    bool Decrement();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TTimeSpin* owner_;
    int fieldMax_;
    TCustomEditMultiSpin* nextField_;
};

// The bordered frame with its spin button; it refuses every resize.
class TCustomPanelMultiSpin : public QFrame {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 69;
    static constexpr int PanelHeight = 22;

    explicit TCustomPanelMultiSpin(QWidget* parent = nullptr);

    virtual void Up() = 0;
    virtual void Down() = 0;

    QToolButton* UpButton() const { return upButton_; }
    QToolButton* DownButton() const { return downButton_; }

private:
    QToolButton* upButton_;
    QToolButton* downButton_;
};

class TTimeSpin : public TCustomPanelMultiSpin {
    Q_OBJECT
public:
    static constexpr int DefaultMax = 35999; // 9:59:59

    explicit TTimeSpin(QWidget* parent = nullptr);

    int Min() const { return min_; }
    void SetMin(int min) { min_ = min; }
    int Max() const { return max_; }
    // Also narrows the field maxima to what Max can reach; the shown value stays.
    void SetMax(int seconds);

    // On an actual change of the enabled state: enabling shows 0, disabling
    // empties the fields.
    bool AutoReset() const { return autoReset_; }
    void SetAutoReset(bool autoReset) { autoReset_ = autoReset; }

    int GetValue() const;
    int GetClampedValue() const;
    void SetValue(int v);
    void Clear();

    // Use this instead of QWidget::setEnabled so that AutoReset applies; a
    // parent's enabling and disabling leaves the value alone.
    void SetEnabled(bool enabled);

    void Up() override;
    void Down() override;

    TCustomEditMultiSpin* HoursField() const { return hoursField_; }
    TCustomEditMultiSpin* MinutesField() const { return minutesField_; }
    TCustomEditMultiSpin* SecondsField() const { return secondsField_; }
    TCustomEditMultiSpin* CurrentField() const { return currentField_; }

signals:
    void Change();

private:
    friend class TCustomEditMultiSpin;

    // Raises Change when the value differs from the one last reported.
    void Notify();
    void FieldEntered(TCustomEditMultiSpin* field);
    void FieldLeft(TCustomEditMultiSpin* field);
    void FieldTextChanged();
    // Both return true when the key is consumed.
    bool FieldKeyPress(TCustomEditMultiSpin* field, QKeyEvent* event);
    bool FieldKeyDown(QKeyEvent* event);
    // The field that steps, as Up and Down choose it; it gets the focus.
    TCustomEditMultiSpin* SteppingField();

    // While above 0, the fields' text changes report nothing: SetValue, Clear
    // and the steps report their outcome once, never an intermediate value.
    int quiet_ = 0;
    bool autoReset_ = true;
    int min_ = 0;
    int max_ = DefaultMax;
    int lastNotified_ = -1;
    TCustomEditMultiSpin* currentField_ = nullptr;
    TCustomEditMultiSpin* hoursField_;
    TCustomEditMultiSpin* minutesField_;
    TCustomEditMultiSpin* secondsField_;
    QLabel* colon1_;
    QLabel* colon2_;
};

} // namespace mivelo
