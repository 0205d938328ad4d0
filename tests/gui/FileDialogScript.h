// Driving the real file dialogs a command shows, as a user would.
#pragma once

#include <functional>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>

namespace mivelo::test {

// Runs `script` on the modal file dialog once it is up and has listed its
// folder; until then the dialog may still put its first name back into the
// name box.
inline void OnFileDialog(std::function<void(QFileDialog&)> script) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, script, settled = 0]() mutable {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
        if (!model || model->rowCount(model->index(dialog->directory().absolutePath())) == 0)
            return;
        if (++settled < 5) return;
        timer->stop();
        timer->deleteLater();
        script(*dialog);
    });
    timer->start();
}

} // namespace mivelo::test
