#include "controls/TimeSpin.h"

#include <algorithm>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace mivelo {

namespace {

// Child positions are given in the client area, inside the one-pixel border.
constexpr int Border = 1;
// Two digits at 8 points need 14 pixels with the fonts of today's desktops,
// one more than the classic small fonts; the colons give up the room. The
// fields sit in the middle of the client area's height.
constexpr int FieldTop = 3;
constexpr int FieldWidth = 14;
constexpr int FieldHeight = 13;
constexpr int FieldFontPoints = 8;
constexpr int HoursLeft = 1, MinutesLeft = 18, SecondsLeft = 35;
// A colon needs 4 px at 8 points; it overlaps the blank last pixel of the field before it.
constexpr int Colon1Left = 14, Colon2Left = 31, ColonWidth = 4;

// The panel's and the fields' background: the colour of an edit box, so that
// the three fields and the colons read as one edit.
void UseEditBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Base));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomEditMultiSpin

TCustomEditMultiSpin::TCustomEditMultiSpin(TTimeSpin* owner, int left, int fieldMax,
                                           TCustomEditMultiSpin* nextField)
    : QLineEdit(owner), owner_(owner), fieldMax_(fieldMax), nextField_(nextField) {
    setFrame(false);
    QFont f = font();
    f.setPointSize(FieldFontPoints);
    setFont(f);
    QPalette palette = this->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, palette.color(group, QPalette::WindowText));
    setPalette(palette);
    // The edit's own inner margin would leave no room for two digits.
    setTextMargins(-2, 0, -2, 0);
    setContentsMargins(0, 0, 0, 0);
    setAlignment(Qt::AlignCenter);
    setMaxLength(2);
    setGeometry(Border + left, Border + FieldTop, FieldWidth, FieldHeight);
    setText(QStringLiteral("00"));
    connect(this, &QLineEdit::textChanged, owner_, &TTimeSpin::FieldTextChanged);
}

int TCustomEditMultiSpin::RawValue() const {
    const QString t = text();
    if (t.size() == 1) return t[0].unicode() - '0';
    if (t.size() == 2) return (t[0].unicode() - '0') * 10 + (t[1].unicode() - '0');
    return 0;
}

int TCustomEditMultiSpin::Value() const {
    return std::clamp(RawValue(), 0, std::max(fieldMax_, 0));
}

void TCustomEditMultiSpin::SetFieldValue(int v) {
    v = std::clamp(v, 0, std::max(fieldMax_, 0));
    setText(QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')));
}

bool TCustomEditMultiSpin::Increment() {
    const int v = Value();
    if (v < fieldMax_) {
        SetFieldValue(v + 1);
        return false;
    }
    SetFieldValue(0);
    if (nextField_) nextField_->Increment();
    return true;
}

bool TCustomEditMultiSpin::Decrement() {
    const int a = RawValue();
    if (a <= 0 || a > fieldMax_)
        SetFieldValue(fieldMax_);
    else
        SetFieldValue(a - 1);
    if (a > 0) return false;
    if (nextField_) nextField_->Decrement();
    return true;
}

void TCustomEditMultiSpin::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    owner_->FieldEntered(this);
    // A full field refuses another digit: entered in any way, its digits are
    // selected, so that what is typed replaces them. After the click that
    // gave the focus, which would place the cursor again.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        QTimer::singleShot(0, this, [this] {
            if (hasFocus()) selectAll();
        });
}

void TCustomEditMultiSpin::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu or a switch to another program does not leave the
    // field: the user comes back to it as it was.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    owner_->FieldLeft(this);
}

void TCustomEditMultiSpin::keyPressEvent(QKeyEvent* event) {
    if (owner_->FieldKeyDown(event) || owner_->FieldKeyPress(this, event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// TCustomPanelMultiSpin

TCustomPanelMultiSpin::TCustomPanelMultiSpin(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFixedSize(PanelWidth, PanelHeight);
    UseEditBackground(this);

    // Two halves of one spin button, 15 x 17 at (50, 1). They never take the
    // focus, so that the field the user was in stays the one that steps.
    auto makeHalf = [this](Qt::ArrowType arrow, int top, int height, const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setGeometry(Border + 50, Border + top, 15, height);
        return button;
    };
    upButton_ = makeHalf(Qt::UpArrow, 1, 9, "SpinUp");
    downButton_ = makeHalf(Qt::DownArrow, 10, 8, "SpinDown");
    connect(upButton_, &QToolButton::clicked, this, [this] { Up(); });
    connect(downButton_, &QToolButton::clicked, this, [this] { Down(); });
}

// ---------------------------------------------------------------------------
// TTimeSpin

TTimeSpin::TTimeSpin(QWidget* parent) : TCustomPanelMultiSpin(parent) {
    hoursField_ = new TCustomEditMultiSpin(this, HoursLeft, 99, nullptr);
    hoursField_->setObjectName(QStringLiteral("HoursField"));
    minutesField_ = new TCustomEditMultiSpin(this, MinutesLeft, 59, hoursField_);
    minutesField_->setObjectName(QStringLiteral("MinutesField"));
    secondsField_ = new TCustomEditMultiSpin(this, SecondsLeft, 59, minutesField_);
    secondsField_->setObjectName(QStringLiteral("SecondsField"));
    setTabOrder(hoursField_, minutesField_);
    setTabOrder(minutesField_, secondsField_);

    auto makeColon = [this](int left) {
        auto* colon = new QLabel(QStringLiteral(":"), this);
        colon->setAlignment(Qt::AlignCenter);
        QFont f = colon->font();
        f.setPointSize(FieldFontPoints);
        colon->setFont(f);
        colon->setGeometry(Border + left, Border + FieldTop, ColonWidth, FieldHeight);
        return colon;
    };
    colon1_ = makeColon(Colon1Left);
    colon2_ = makeColon(Colon2Left);
}

void TTimeSpin::SetMax(int seconds) {
    max_ = seconds;
    hoursField_->SetFieldMax(seconds / 3600);
    minutesField_->SetFieldMax(seconds >= 3600 ? 59 : (seconds / 60) % 60);
    secondsField_->SetFieldMax(seconds >= 60 ? 59 : seconds % 60);
}

int TTimeSpin::GetValue() const {
    return hoursField_->Value() * 3600 + minutesField_->Value() * 60 + secondsField_->Value();
}

int TTimeSpin::GetClampedValue() const {
    return std::clamp(GetValue(), min_, std::max(min_, max_));
}

void TTimeSpin::SetValue(int v) {
    v = std::clamp(v, min_, std::max(min_, max_));
    ++quiet_;
    secondsField_->SetFieldValue(v % 60);
    minutesField_->SetFieldValue((v / 60) % 60);
    hoursField_->SetFieldValue(v / 3600);
    --quiet_;
    Notify();
}

void TTimeSpin::Clear() {
    ++quiet_;
    secondsField_->clear();
    minutesField_->clear();
    hoursField_->clear();
    --quiet_;
    Notify();
}

void TTimeSpin::SetEnabled(bool enabled) {
    const bool wasEnabled = !testAttribute(Qt::WA_ForceDisabled);
    setEnabled(enabled);
    if (!autoReset_ || wasEnabled == enabled) return;
    if (enabled)
        SetValue(0);
    else
        Clear();
}

void TTimeSpin::Notify() {
    const int value = GetValue();
    if (value == lastNotified_) return;
    lastNotified_ = value;
    emit Change();
}

TCustomEditMultiSpin* TTimeSpin::SteppingField() {
    TCustomEditMultiSpin* field = currentField_;
    if (!field || field->FieldMax() == 0) field = secondsField_;
    field->setFocus(Qt::OtherFocusReason);
    // Without an active window no focus event arrives; the step still
    // belongs to this field.
    currentField_ = field;
    return field;
}

void TTimeSpin::Up() {
    TCustomEditMultiSpin* field = SteppingField();
    const int a = GetValue();
    ++quiet_;
    field->Increment();
    --quiet_;
    const int b = GetValue();
    // Stepping stops at Max instead of wrapping past the hours field.
    if (b < a || b > max_)
        SetValue(max_);
    else if (b < min_)
        SetValue(min_);
    else
        Notify();
}

void TTimeSpin::Down() {
    TCustomEditMultiSpin* field = SteppingField();
    const int a = GetValue();
    ++quiet_;
    field->Decrement();
    --quiet_;
    const int b = GetValue();
    if (b > a || b < min_)
        SetValue(min_);
    else if (b > max_)
        SetValue(max_);
    else
        Notify();
}

void TTimeSpin::FieldEntered(TCustomEditMultiSpin* field) {
    currentField_ = field;
}

void TTimeSpin::FieldLeft(TCustomEditMultiSpin* field) {
    ++quiet_;
    field->SetFieldValue(field->Value());
    --quiet_;
    Notify();
    currentField_ = nullptr;
}

void TTimeSpin::FieldTextChanged() {
    if (quiet_ == 0) Notify();
}

bool TTimeSpin::FieldKeyDown(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: Up(); return true;
    case Qt::Key_Down: Down(); return true;
    default: return false;
    }
}

bool TTimeSpin::FieldKeyPress(TCustomEditMultiSpin* field, QKeyEvent* event) {
    const QString text = event->text();
    // Keys without a character (arrows, Home, Delete) edit the field as usual.
    if (text.isEmpty() || event->key() == Qt::Key_Delete) return false;
    const QChar c = text[0];
    if (c == QLatin1Char('+')) {
        Up();
        return true;
    }
    if (c == QLatin1Char('-')) {
        Down();
        return true;
    }
    if (c.isDigit() && c.unicode() < 128) return false;
    if (c == QLatin1Char('\b')) return false;
    // A colon, as the time is written, moves on as Enter does: "1:05".
    if (c == QLatin1Char('\r') || c == QLatin1Char(':')) {
        TCustomEditMultiSpin* const order[] = {hoursField_, minutesField_, secondsField_};
        const auto* it = std::find(std::begin(order), std::end(order), field);
        const auto* next = (it == std::end(order) || it + 1 == std::end(order)) ? order : it + 1;
        (*next)->setFocus(Qt::TabFocusReason);
        Notify();
        return true;
    }
    return true;
}

} // namespace mivelo
