#include "controls/FrameSpin.h"

#include <algorithm>

namespace mivelo {

TFrameSpin::TFrameSpin(QWidget* parent) : QSpinBox(parent) {
    setRange(NoNumber, 999999); // at most six digits
    // The value below the counts is a field that holds no number.
    setSpecialValueText(QStringLiteral(" "));
}

void TFrameSpin::stepBy(int steps) {
    // From no number a step up gives 0, as from 0 a step down stays there.
    const int from = std::max(value(), 0);
    const int to = value() < 0 && steps > 0 ? 0 : std::clamp(from + steps, 0, maximum());
    setValue(to);
    selectAll();
}

QAbstractSpinBox::StepEnabled TFrameSpin::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (value() > 0) enabled |= StepDownEnabled;
    if (value() < maximum()) enabled |= StepUpEnabled;
    return enabled;
}

} // namespace mivelo
