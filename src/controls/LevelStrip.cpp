#include "controls/LevelStrip.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/ControlTag.h"

namespace mivelo {

namespace {

const QColor Background(24, 28, 34);
const QColor SilentTint(40, 52, 72);
const QColor MeanColor(80, 170, 240);
const QColor PeakColor(160, 215, 255);
const QColor DamageColor(230, 40, 40);
const QColor CutShade(0, 0, 0, 150);
const QColor HandleColor(255, 204, 51);
const QColor UnknownColor(60, 64, 70);

} // namespace

TLevelStrip::TLevelStrip(QWidget* parent) : QWidget(parent) {
    Named(this, "LevelStrip", TagValue);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setToolTip(QStringLiteral("电平：拖动黄色标记设置剪裁位置"));
}

void TLevelStrip::SetFile(const std::vector<TFrameInfo>& frames, int32_t frameCount,
                          std::vector<uint8_t> damaged, int32_t framesPerSecond) {
    frameCount_ = std::max(frameCount, 0);
    levels_.assign(static_cast<size_t>(frameCount_), UnknownLevel);
    silent_ = SilentFlags(frames, frameCount_);
    damaged_ = std::move(damaged);
    framesPerSecond_ = std::max(framesPerSecond, 1);
    update();
}

void TLevelStrip::Clear() {
    frameCount_ = 0;
    levels_.clear();
    silent_.clear();
    damaged_.clear();
    begin_ = end_ = -1;
    update();
}

void TLevelStrip::SetLevels(int32_t first, const std::vector<float>& levels) {
    if (first < 0) return;
    for (size_t i = 0; i < levels.size(); ++i) {
        const size_t j = static_cast<size_t>(first) + i;
        if (j >= levels_.size()) break;
        levels_[j] = levels[i];
    }
    update();
}

void TLevelStrip::SetTrim(int32_t begin, int32_t end) {
    if (begin == begin_ && end == end_) return;
    begin_ = begin;
    end_ = end;
    update();
}

QRect TLevelStrip::Plot() const {
    return rect().adjusted(1, 1, -1, -1);
}

int TLevelStrip::XOfFrame(int32_t j) const {
    const QRect plot = Plot();
    if (frameCount_ <= 0) return plot.left();
    return plot.left() + static_cast<int>(int64_t{plot.width()} * j / frameCount_);
}

int32_t TLevelStrip::FrameAtX(int x) const {
    const QRect plot = Plot();
    if (frameCount_ <= 0 || plot.width() <= 0) return 0;
    const int64_t offset = std::clamp(x - plot.left(), 0, plot.width());
    // The nearest frame boundary.
    return static_cast<int32_t>((offset * frameCount_ + plot.width() / 2) / plot.width());
}

std::vector<TLevelColumn> TLevelStrip::Columns() const {
    return ColumnLevels(levels_, silent_, damaged_, 0, frameCount_, Plot().width());
}

void TLevelStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (frameCount_ <= 0) return;

    const QRect plot = Plot();
    const std::vector<TLevelColumn> columns = Columns();
    const auto heightOf = [&](float db) {
        const float share = std::clamp((db - FloorDb) / -FloorDb, 0.0f, 1.0f);
        return static_cast<int>(share * plot.height() + 0.5f);
    };
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const TLevelColumn& column = columns[static_cast<size_t>(c)];
        const int x = plot.left() + c;
        if (column.Silent) painter.fillRect(x, plot.top(), 1, plot.height(), SilentTint);
        if (!column.Known) {
            painter.fillRect(x, plot.bottom(), 1, 1, UnknownColor);
        } else {
            const int peak = heightOf(column.PeakDb);
            const int mean = std::min(peak, heightOf(column.MeanDb));
            painter.fillRect(x, plot.bottom() + 1 - peak, 1, peak - mean, PeakColor);
            painter.fillRect(x, plot.bottom() + 1 - mean, 1, mean, MeanColor);
        }
        if (column.Damaged) painter.fillRect(x, plot.top(), 1, 4, DamageColor);
    }

    if (begin_ < 0 && end_ < 0) return;
    const int32_t b = std::clamp(std::max(begin_, 0), 0, frameCount_);
    const int32_t e = std::clamp(frameCount_ - std::max(end_, 0), b, frameCount_);
    const int xb = XOfFrame(b), xe = XOfFrame(e);
    painter.fillRect(QRect(QPoint(plot.left(), plot.top()), QPoint(xb - 1, plot.bottom())),
                     CutShade);
    painter.fillRect(QRect(QPoint(xe, plot.top()), QPoint(plot.right(), plot.bottom())), CutShade);
    for (int x : {xb, xe}) {
        painter.fillRect(x, plot.top(), 1, plot.height(), HandleColor);
        const QPoint top[] = {{x - 3, plot.top()}, {x + 4, plot.top()}, {x, plot.top() + 4}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(HandleColor);
        painter.drawPolygon(top, 3);
    }
    if (hasFocus()) {
        const int x = active_ == THandle::Begin ? xb : xe;
        painter.fillRect(x - 1, plot.bottom() - 3, 3, 4, HandleColor);
    }
}

void TLevelStrip::MoveHandleTo(THandle handle, int32_t boundary) {
    if (frameCount_ <= 0) return;
    active_ = handle;
    boundary = std::clamp(boundary, 0, frameCount_);
    if (handle == THandle::Begin)
        emit BeginPicked(boundary);
    else
        emit EndPicked(frameCount_ - boundary);
    update();
}

void TLevelStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || frameCount_ <= 0 || !isEnabled()) return;
    const int x = event->position().toPoint().x();
    const int xb = XOfFrame(std::max(begin_, 0));
    const int xe = XOfFrame(frameCount_ - std::max(end_, 0));
    // The nearer end; between two that meet, the one on the side clicked.
    const THandle handle =
        std::abs(x - xb) < std::abs(x - xe) || (xb == xe && x < xb) ? THandle::Begin : THandle::End;
    MoveHandleTo(handle, FrameAtX(x));
}

void TLevelStrip::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || frameCount_ <= 0 || !isEnabled()) return;
    MoveHandleTo(active_, FrameAtX(event->position().toPoint().x()));
}

void TLevelStrip::keyPressEvent(QKeyEvent* event) {
    const int direction = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (direction == 0 || frameCount_ <= 0) return QWidget::keyPressEvent(event);
    const int32_t step = (event->modifiers() & Qt::ShiftModifier) ? framesPerSecond_ : 1;
    const int32_t boundary =
        active_ == THandle::Begin ? std::max(begin_, 0) : frameCount_ - std::max(end_, 0);
    MoveHandleTo(active_, boundary + direction * step);
    event->accept();
}

void TLevelStrip::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("隐藏电平条 (Ctrl+L)"), this, &TLevelStrip::HideRequested);
    menu.exec(event->globalPos());
}

} // namespace mivelo
