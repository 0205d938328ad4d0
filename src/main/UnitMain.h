// The main window: the one open file, its information, the trim range and
// the volume controls.
#pragma once

#include <QMainWindow>

namespace mivelo {

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 372;
    static constexpr int ClientHeight = 361;

    explicit TFormMain(QWidget* parent = nullptr);
};

} // namespace mivelo
