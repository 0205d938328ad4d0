#include "controls/UrlLabel.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

#include "platform/DesktopServices.h"

namespace mivelo {

namespace {
const QColor Blue(0, 0, 255);
const QColor Purple(128, 0, 128);
} // namespace

TUrlLabel::TUrlLabel(QWidget* parent)
    : QLabel(parent), activeColor_(Purple), copyMenu_(new QMenu(this)),
      copyItem_(new QAction(QStringLiteral("Copy"), copyMenu_)),
      services_(&DefaultDesktopServices()) {
    setCursor(Qt::PointingHandCursor);
    SetFontColor(Blue);
    // Only the underline is its own: the face and size follow the form's.
    QFont f;
    f.setUnderline(true);
    setFont(f);
    copyMenu_->setObjectName(QStringLiteral("CopyMenu"));
    copyItem_->setObjectName(QStringLiteral("CopyItem"));
    connect(copyItem_, &QAction::triggered, this, &TUrlLabel::Copy);
    copyMenu_->addAction(copyItem_);
}

QString TUrlLabel::Target() const {
    return url_.trimmed().isEmpty() ? text() : url_;
}

void TUrlLabel::Click() {
    emit Clicked();
    const QString target = Target();
    if (target.trimmed().isEmpty() || !IsWebAddress(target)) return;
    // The desktop's answer is of no use to the user here: a link that does
    // not open shows nothing, as a browser link would.
    services_->OpenUrl(target);
}

void TUrlLabel::Copy() {
    QGuiApplication::clipboard()->setText(url_);
}

QColor TUrlLabel::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TUrlLabel::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TUrlLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        savedColor_ = FontColor();
        SetFontColor(activeColor_);
    }
    QLabel::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetFontColor(savedColor_);
        // A click is a release over the label, as for a button.
        if (rect().contains(event->position().toPoint())) Click();
    }
    QLabel::mouseReleaseEvent(event);
}

void TUrlLabel::contextMenuEvent(QContextMenuEvent* event) {
    copyMenu_->popup(event->globalPos());
    event->accept();
}

} // namespace mivelo
