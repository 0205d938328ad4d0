// The frame-count spin edit of the trim range: 0 up to its maximum, or no
// number at all (an empty field, value -1), which only the program or the
// user's emptying of the text gives it. Stepping, the arrow keys and the
// wheel never go below 0.
#pragma once

#include <QSpinBox>

namespace mivelo {

class TFrameSpin : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int NoNumber = -1;

    explicit TFrameSpin(QWidget* parent = nullptr);

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace mivelo
