/*
 * Draws a file's level per frame with its trim marks and play position, and turns mouse and key
 * input into signals. Frames map to pixels through first_, the frame at the left edge, and
 * framesPerPixel_; zooming, scrolling and resizing change both through SetView, which keeps them
 * in range. SetFile sizes the arrays per frame, after which SetLevels can fill them in batches.
 * Input doesn't move the marks or the position itself: it emits what was picked, and they move
 * once SetTrim or SetPlayPosition is called.
 */
#include "controls/LevelStrip.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/ControlTag.h"

namespace mivelo {

namespace {

const QColor Background(24, 28, 34);
const QColor SilentTint(40, 52, 72);
const QColor MeanColor(80, 170, 240);
const QColor PeakColor(150, 205, 250);
const QColor DamageColor(230, 40, 40);
const QColor CutShade(0, 0, 0, 150);
const QColor HandleColor(255, 204, 51);
const QColor UnknownColor(70, 74, 80);
const QColor BoundaryColor(90, 96, 108);
const QColor CleanColor(70, 200, 90);
const QColor BorrowColor(240, 130, 30);
const QColor PositionColor(255, 255, 255);

// The scale of the waveform: the dB of a share of full scale mapped onto the
// half height, so that quiet passages still show.
double HalfHeightShare(double share) {
    // Catches 0 before the logarithm, which would give minus infinity. Below, full scale (0 dB)
    // maps to 1, and FloorDb or anything quieter to 0; a tenth of full scale is -20 dB.
    if (share <= 0) return 0;
    const double db = 20.0 * std::log10(share);
    return std::clamp((db - TLevelStrip::FloorDb) / -TLevelStrip::FloorDb, 0.0, 1.0);
}

} // namespace

TLevelStrip::TLevelStrip(QWidget* parent) : QWidget(parent) {
    Named(this, "LevelStrip", TagValue);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    setToolTip(QStringLiteral("电平：拖动黄色标记设置剪裁位置，单击设置播放位置"));
    const auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = Named(new QToolButton(this), name);
        b->setText(text);
        b->setToolTip(hint);
        // Keeps the keyboard focus on the strip, so the arrow keys still move a mark after a click
        // on a button.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setFixedSize(18, 18);
        // Light on the dark plot, whatever the style's buttons look like.
        b->setStyleSheet(QStringLiteral(
            "QToolButton { color: #e8e8e8; background: "
            "rgb(72, 80, 94); border: 1px solid rgb(120, 128, 140); font-weight: bold; }"
            "QToolButton:hover { background: rgb(100, 110, 128); }"));
        return b;
    };
    zoomIn_ = button("ButtonZoomIn", QStringLiteral("+"), QStringLiteral("放大 (Ctrl+滚轮)"));
    zoomOut_ =
        button("ButtonZoomOut", QStringLiteral("−"), QStringLiteral("缩小 (双击：整个文件)"));
    connect(zoomIn_, &QToolButton::clicked, this, &TLevelStrip::ZoomIn);
    connect(zoomOut_, &QToolButton::clicked, this, &TLevelStrip::ZoomOut);
    PlaceButtons();
}

void TLevelStrip::PlaceButtons() {
    // The zoom-out button goes first because the other one is placed against its left edge.
    zoomOut_->move(width() - 2 - zoomOut_->width(), 2);
    zoomIn_->move(zoomOut_->x() - zoomIn_->width(), 2);
}

// Starts a new file with no level known; -1 marks an unknown power or peak. The trim marks stay as
// they were until SetTrim is called. The flag vectors are taken over as given, and painting checks
// their lengths before it reads them.
void TLevelStrip::SetFile(const TFrameTable& frames, int32_t frameCount,
                          std::vector<uint8_t> damaged, int32_t framesPerSecond,
                          std::vector<uint8_t> cleanCuts, std::vector<uint8_t> borrows) {
    frameCount_ = std::max(frameCount, 0);
    const auto n = static_cast<size_t>(frameCount_);
    levels_.assign(n, UnknownLevel);
    power_.assign(n, -1.0f);
    peaks_.assign(n, -1.0f);
    known_ = 0;
    silent_ = SilentFlags(frames, frameCount_);
    damaged_ = std::move(damaged);
    clean_ = std::move(cleanCuts);
    borrows_ = std::move(borrows);
    // At least 1, so that an arrow key with Shift moves a mark even if the rate is given as 0.
    framesPerSecond_ = std::max(framesPerSecond, 1);
    position_ = -1;
    ShowWholeFile();
}

void TLevelStrip::Clear() {
    frameCount_ = 0;
    known_ = 0;
    levels_.clear();
    power_.clear();
    peaks_.clear();
    silent_.clear();
    damaged_.clear();
    clean_.clear();
    borrows_.clear();
    begin_ = end_ = position_ = -1;
    ShowWholeFile();
}

// Takes the levels in dB of consecutive frames from first on. Batches may come in any order; what
// reaches past the end of the file is dropped, and a negative first drops the whole batch.
void TLevelStrip::SetLevels(int32_t first, const std::vector<float>& levels,
                            const std::vector<float>& peaks) {
    if (first < 0) return;
    for (size_t i = 0; i < levels.size(); ++i) {
        const size_t j = static_cast<size_t>(first) + i;
        if (j >= levels_.size()) break;
        // Counts a frame when it goes from unknown to known, so measuring it again with another
        // level doesn't push the progress up.
        if (levels_[j] <= UnknownLevel && levels[i] > UnknownLevel) ++known_;
        levels_[j] = levels[i];
        // Power is kept next to the dB because means have to be taken over power. -20 dB gives
        // 0.01, and the peak assumed for it is the root of 0.02, about 0.14.
        power_[j] = levels[i] <= UnknownLevel ? -1.0f : std::pow(10.0f, levels[i] / 10.0f);
        // Without a peak, that of a sine of this power.
        peaks_[j] = i < peaks.size() ? peaks[i]
                    : power_[j] < 0  ? -1.0f
                                     : std::min(1.0f, std::sqrt(2.0f * power_[j]));
    }
    update();
}

void TLevelStrip::SetScanning(bool scanning) {
    scanning_ = scanning;
    update();
}

// begin counts the frames cut from the start, end those cut from the end: with 1000 frames, 100
// and 50 put the marks at frames 100 and 950. A negative value means no cut on that side.
void TLevelStrip::SetTrim(int32_t begin, int32_t end) {
    if (begin == begin_ && end == end_) return;
    begin_ = begin;
    end_ = end;
    update();
}

void TLevelStrip::SetPlayPosition(int32_t frame) {
    // Brought into range before the comparison, so repeated positions past the end all become the
    // last frame and cause no further repaint.
    frame = frame < 0 || frameCount_ <= 0 ? -1 : std::min(frame, frameCount_ - 1);
    if (frame == position_) return;
    position_ = frame;
    if (follow_ && position_ >= 0) EnsureVisible(position_);
    update();
}

// ---- the view --------------------------------------------------------------

QRect TLevelStrip::Plot() const {
    return rect().adjusted(1, 1, -1, -1);
}

// The scale at which the whole file just fills the plot. An empty file gets 1 so that the scale is
// never 0, as XOfFrame divides by it.
double TLevelStrip::FitFramesPerPixel() const {
    const int width = std::max(Plot().width(), 1);
    return frameCount_ > 0 ? static_cast<double>(frameCount_) / width : 1.0;
}

bool TLevelStrip::ShowsWholeFile() const {
    return fitted_;
}

// Keeps the scale between MaxFramePixels pixels a frame and the whole file, and the left edge
// where the view doesn't run past the end. With 10000 frames on 1000 pixels the file fits at 10
// frames a pixel; at 2, a view shows 2000 frames and first_ may go up to 8000. A file too short to
// fill the plot at the largest zoom counts as fitted.
void TLevelStrip::SetView(double first, double framesPerPixel) {
    const double fit = FitFramesPerPixel();
    framesPerPixel_ =
        std::clamp(framesPerPixel, 1.0 / MaxFramePixels, std::max(fit, 1.0 / MaxFramePixels));
    const double visible = framesPerPixel_ * Plot().width();
    first_ = std::clamp(first, 0.0, std::max(0.0, frameCount_ - visible));
    fitted_ = framesPerPixel_ >= fit;
    if (fitted_) first_ = 0;
    update();
}

void TLevelStrip::ZoomAt(int x, double factor) {
    if (frameCount_ <= 0 || factor <= 0) return;
    // The middle of the pixel pointed at stays where it is.
    const double offset = std::clamp(x - Plot().left(), 0, Plot().width() - 1) + 0.5;
    // The frame that has to stay under the pointer. With first_ 0, 10 frames a pixel and offset
    // 100.5 it is 1005; zooming in by 2 gives 5 frames a pixel and a new first_ of 1005 - 502.5 =
    // 502.5.
    const double anchor = first_ + offset * framesPerPixel_;
    const double perPixel = framesPerPixel_ / factor;
    // Uses the same limits as SetView. If SetView alone cut the scale back, the left edge would
    // have been worked out for another scale, and the view would slide at the end of the zoom
    // range.
    const double clamped = std::clamp(perPixel, 1.0 / MaxFramePixels,
                                      std::max(FitFramesPerPixel(), 1.0 / MaxFramePixels));
    SetView(anchor - offset * clamped, clamped);
}

// Zooms about the play position while it is in view, otherwise about the middle of the plot.
void TLevelStrip::ZoomIn() {
    const int x = position_ >= 0 && XOfFrame(position_) >= Plot().left() &&
                          XOfFrame(position_) <= Plot().right()
                      ? XOfFrame(position_)
                      : Plot().center().x();
    ZoomAt(x, 2.0);
}

void TLevelStrip::ZoomOut() {
    const int x = position_ >= 0 && XOfFrame(position_) >= Plot().left() &&
                          XOfFrame(position_) <= Plot().right()
                      ? XOfFrame(position_)
                      : Plot().center().x();
    ZoomAt(x, 0.5);
}

void TLevelStrip::ShowWholeFile() {
    SetView(0, FitFramesPerPixel());
}

void TLevelStrip::ScrollByPixels(int pixels) {
    // Needs no check for the ends: SetView stops there, and puts a fitted view back to frame 0.
    SetView(first_ + pixels * framesPerPixel_, framesPerPixel_);
}

void TLevelStrip::EnsureVisible(int32_t j) {
    if (fitted_ || frameCount_ <= 0) return;
    // Does nothing while the frame is wholly in view. Otherwise the view jumps so that the frame
    // stands a tenth in from the left: with 500 frames visible, frame 2000 puts the left edge at
    // 1950.
    const double visible = framesPerPixel_ * Plot().width();
    // A page on, with a little of the last one kept in sight.
    if (j < first_ || j + 1 > first_ + visible) SetView(j - visible * 0.1, framesPerPixel_);
}

void TLevelStrip::resizeEvent(QResizeEvent*) {
    PlaceButtons();
    // A fitted view is fitted again to the new width. A zoomed one keeps its scale and left edge,
    // but still passes through SetView, as a wider plot could reach past the end of the file.
    if (fitted_)
        ShowWholeFile();
    else
        SetView(first_, framesPerPixel_);
}

// The x of the frame's left edge, which lies outside the plot for a frame out of view. j may equal
// the frame count, for the mark at the very end.
int TLevelStrip::XOfFrame(int32_t j) const {
    const QRect plot = Plot();
    if (frameCount_ <= 0) return plot.left();
    return plot.left() + static_cast<int>(std::lround((j - first_) / framesPerPixel_));
}

// The boundary between frames nearest to x, from 0 to the frame count inclusive, as needed for
// placing marks. At 4 pixels a frame from frame 0, the pixel at offset 3 gives 0.75, rounded to
// boundary 1.
int32_t TLevelStrip::FrameAtX(int x) const {
    const QRect plot = Plot();
    if (frameCount_ <= 0 || plot.width() <= 0) return 0;
    const double offset = std::clamp(x - plot.left(), 0, plot.width());
    const auto j = static_cast<int64_t>(std::llround(first_ + offset * framesPerPixel_));
    return static_cast<int32_t>(std::clamp<int64_t>(j, 0, frameCount_));
}

// The frame that covers the middle of the pixel, at most the last one, as needed for playing. In
// the example for FrameAtX, offset 3 gives 3.5 / 4 = 0.875 and so frame 0.
int32_t TLevelStrip::FrameUnderX(int x) const {
    const QRect plot = Plot();
    if (frameCount_ <= 0 || plot.width() <= 0) return 0;
    const double offset = std::clamp(x - plot.left(), 0, plot.width() - 1) + 0.5;
    const auto j = static_cast<int64_t>(std::floor(first_ + offset * framesPerPixel_));
    return static_cast<int32_t>(std::clamp<int64_t>(j, 0, frameCount_ - 1));
}

std::vector<TLevelColumn> TLevelStrip::Columns() const {
    const int width = Plot().width();
    const auto first = static_cast<int32_t>(std::floor(first_));
    const auto end = static_cast<int32_t>(
        std::min<double>(frameCount_, std::ceil(first_ + framesPerPixel_ * width)));
    return ColumnLevels(levels_, silent_, damaged_, first, end, width);
}

// ---- drawing ---------------------------------------------------------------

void TLevelStrip::PaintColumns(QPainter& painter, const QRect& plot) const {
    // Works in three steps: gather a TColumn for each pixel column, fill the image from these row
    // by row, then lay the damage and borrowing marks over its edges.
    const int middle = plot.height() / 2;
    const int half = std::max(plot.height() / 2 - 1, 1);
    const size_t n = static_cast<size_t>(frameCount_);
    const int width = plot.width();
    // Per column: the half heights of its peak and mean bars (-1: no level),
    // and its kind of background.
    struct TColumn {
        int Peak = -1, Mean = -1;
        bool Silent = false, Damaged = false, Cut = false;
        // At frame level: the colour of a boundary over the whole height (-1:
        // none), no bar in the gap before the next boundary, the frame borrows.
        int Full = -1;
        bool Gap = false, Borrows = false;
    };
    const bool frames = AtFrameLevel();
    std::vector<TColumn> columns(static_cast<size_t>(std::max(width, 0)));
    // The end mark is held at or after the begin mark, so cuts that overlap leave an empty range:
    // of 1000 frames, cuts of 800 and 400 give 800 for both.
    const int32_t b = std::clamp(std::max(begin_, 0), 0, frameCount_);
    const int32_t e = std::clamp(frameCount_ - std::max(end_, 0), b, frameCount_);
    const bool trimmed = begin_ >= 0 || end_ >= 0;
    const int xb = XOfFrame(b) - plot.left(), xe = XOfFrame(e) - plot.left();
    for (int c = 0; c < width; ++c) {
        const double from = first_ + c * framesPerPixel_;
        auto lo = static_cast<size_t>(std::max(0.0, std::floor(from)));
        // Picks the frame by the same rule as a click, so the frame drawn in a column is the one a
        // press there plays.
        if (frames) lo = static_cast<size_t>(FrameUnderX(plot.left() + c));
        if (lo >= n) break;
        // A column covers at least one frame. At 2.5 frames a pixel from frame 0, column 0 takes
        // frames 0 and 1 and column 1 takes 2 to 4, so neighbours neither share a frame nor leave
        // one out.
        const auto hi =
            frames ? lo + 1
                   : std::min(n, std::max(lo + 1,
                                          static_cast<size_t>(std::floor(from + framesPerPixel_))));
        float peak = -1, power = 0;
        int known = 0;
        TColumn& column = columns[static_cast<size_t>(c)];
        // Holds until a frame that isn't silent turns up, whereas a single damaged frame is enough
        // to mark the column.
        column.Silent = true;
        for (size_t j = lo; j < hi; ++j) {
            if (j < silent_.size() && !silent_[j]) column.Silent = false;
            if (j < damaged_.size() && damaged_[j]) column.Damaged = true;
            // Frames not measured yet stay out of both the mean and the count, so a partly scanned
            // column shows the mean of what is known.
            if (power_[j] < 0) continue;
            ++known;
            power += power_[j];
            peak = std::max(peak, peaks_[j]);
        }
        // The column of the begin mark belongs to the kept part, that of the end mark to the cut
        // part.
        column.Cut = trimmed && (c < xb || c >= xe);
        if (frames) {
            const auto j = static_cast<int32_t>(lo);
            if (plot.left() + c == XOfFrame(j))
                column.Full = lo < clean_.size() && clean_[lo] ? 7 : 6;
            // The column just before the next boundary stays free of bars, which sets neighbouring
            // frames apart.
            column.Gap = plot.left() + c == XOfFrame(j + 1) - 1;
            // A frame that takes data from the ones before it: a cut before
            // it decodes with a gap or a click.
            column.Borrows = lo < borrows_.size() && borrows_[lo] > 0;
        }
        if (known > 0 && !column.Gap) {
            column.Peak = static_cast<int>(HalfHeightShare(peak) * half + 0.5);
            // The root of the mean power is a share of full scale like the peak, so both fit the
            // same scale. The mean is held to the peak because the rows below test for the mean
            // bar first.
            column.Mean =
                std::min(column.Peak,
                         static_cast<int>(HalfHeightShare(std::sqrt(power / known)) * half + 0.5));
        }
    }
    // Drawn row by row into one image: a few milliseconds for a screen-wide
    // strip, where a rectangle a column costs a frame time.
    const auto shaded = [](const QColor& color, bool cut) {
        if (!cut) return color.rgb();
        // Black with an alpha of 150 leaves about 0.41 of a colour, so a red part of 150 becomes
        // 61. Mixing it in here saves drawing a shade over the cut parts later.
        const double keep = 1.0 - CutShade.alphaF();
        return qRgb(static_cast<int>(color.red() * keep), static_cast<int>(color.green() * keep),
                    static_cast<int>(color.blue() * keep));
    };
    // The drawing below uses positions in this list as numbers: 0 background, 1 silent, 2 peak, 3
    // mean, 4 unknown, 5 damage, 6 boundary, 7 clean cut, 8 borrowing. A change of order or length
    // has to be carried into those numbers and the 9s.
    const QColor* const kinds[] = {&Background,    &SilentTint,   &PeakColor,
                                   &MeanColor,     &UnknownColor, &DamageColor,
                                   &BoundaryColor, &CleanColor,   &BorrowColor};
    QRgb colors[2][9];
    for (int cut = 0; cut < 2; ++cut)
        for (int k = 0; k < 9; ++k) colors[cut][k] = shaded(*kinds[k], cut == 1);
    // The image is kept between paints and made anew when the size changes. It needs no clearing,
    // as the loops below overwrite each row.
    if (image_.size() != plot.size()) image_ = QImage(plot.size(), QImage::Format_RGB32);
    const size_t rowBytes = sizeof(QRgb) * static_cast<size_t>(width);
    // The bars are mirrored about the middle: each row above it is drawn once
    // and copied below.
    for (int y = 0; y <= middle && y < plot.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        const int dy = middle - y;
        for (int c = 0; c < width; ++c) {
            const TColumn& column = columns[static_cast<size_t>(c)];
            // From strongest to weakest: a boundary covers the whole height, a column without a
            // level gets one dot in the middle row, then come the mean bar, the peak bar and the
            // background. A level of 0 still shows as one middle row in the mean colour.
            int k = column.Silent ? 1 : 0;
            if (column.Full >= 0) {
                k = column.Full;
            } else if (column.Peak < 0) {
                if (dy == 0 && !column.Gap) k = 4;
            } else if (dy <= column.Mean) {
                k = 3;
            } else if (dy <= column.Peak) {
                k = 2;
            }
            row[c] = colors[column.Cut ? 1 : 0][k];
        }
        // With a height of 11 the middle is row 5, and row 2 is copied to row 8.
        const int mirror = 2 * middle - y;
        if (mirror != y && mirror < plot.height())
            std::memcpy(image_.scanLine(mirror), row, rowBytes);
    }
    // Rows the mirror does not reach (an even height's last one).
    for (int y = 2 * middle + 1; y < plot.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int c = 0; c < width; ++c) {
            const TColumn& column = columns[static_cast<size_t>(c)];
            const int k = column.Full >= 0 ? column.Full : column.Silent ? 1 : 0;
            row[c] = colors[column.Cut ? 1 : 0][k];
        }
    }
    // The marks along the top (damage) and the bottom (borrowing), under
    // the boundaries.
    for (int y = 0; y < plot.height(); ++y) {
        const bool top = y < 4, bottom = y >= plot.height() - 4;
        if (!top && !bottom) continue;
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int c = 0; c < width; ++c) {
            const TColumn& column = columns[static_cast<size_t>(c)];
            if (column.Full >= 0) continue;
            if ((top && column.Damaged) || (bottom && column.Borrows))
                row[c] = colors[column.Cut ? 1 : 0][top ? 5 : 8];
        }
    }
    painter.drawImage(plot.topLeft(), image_);
}

// Later steps cover earlier ones: the columns, then the trim marks, the scan progress and, on top,
// the play position.
void TLevelStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (frameCount_ <= 0) return;

    const QRect plot = Plot();
    PaintColumns(painter, plot);

    // Keeps the triangles of marks at the edges of the plot, and marks scrolled out of view, from
    // being drawn over the border.
    painter.setClipRect(plot);
    if (begin_ >= 0 || end_ >= 0) {
        // Has to match the same two lines in PaintColumns, or the marks would stand apart from the
        // edges of the shading.
        const int32_t b = std::clamp(std::max(begin_, 0), 0, frameCount_);
        const int32_t e = std::clamp(frameCount_ - std::max(end_, 0), b, frameCount_);
        const int xb = XOfFrame(b), xe = XOfFrame(e);
        // (The cut parts come shaded with the columns.)
        painter.setPen(Qt::NoPen);
        painter.setBrush(HandleColor);
        for (int x : {xb, xe}) {
            painter.fillRect(x, plot.top(), 1, plot.height(), HandleColor);
            const QPoint top[] = {{x - 3, plot.top()}, {x + 4, plot.top()}, {x, plot.top() + 4}};
            painter.drawPolygon(top, 3);
        }
        // A small foot shows which mark the arrow keys will move.
        if (hasFocus()) {
            const int x = active_ == THandle::Begin ? xb : xe;
            painter.fillRect(x - 1, plot.bottom() - 3, 3, 4, HandleColor);
        }
    }
    if (scanning_ && known_ < frameCount_) {
        // The share of frames measured, as a line along the bottom and in figures.
        const int share = static_cast<int>(int64_t{known_} * 100 / frameCount_);
        // Multiplied in 64 bits, as frames times pixels can exceed an int in a long file.
        painter.fillRect(plot.left(), plot.bottom(),
                         static_cast<int>(int64_t{plot.width()} * known_ / frameCount_), 2,
                         PositionColor);
        painter.setPen(PositionColor);
        painter.drawText(plot.adjusted(4, 2, -48, 0), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("%1%").arg(share));
    }
    if (position_ >= 0) {
        // At frame level the line stands in the middle of the frame playing.
        const int x = AtFrameLevel() ? (XOfFrame(position_) + XOfFrame(position_ + 1)) / 2
                                     : XOfFrame(position_);
        painter.fillRect(x, plot.top(), 1, plot.height(), PositionColor);
    }
}

// ---- the mouse and the keys ------------------------------------------------

void TLevelStrip::MoveHandleTo(THandle handle, int32_t boundary) {
    // Announces the new cut and leaves begin_ and end_ alone. The end is given as frames cut off:
    // with 1000 frames, boundary 950 emits EndPicked(50). Clamping here lets the callers pass a
    // boundary beyond either end.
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
    // Without a cut the marks count as standing at the two ends of the file, so a first cut can be
    // dragged in from there.
    const int xb = XOfFrame(std::max(begin_, 0));
    const int xe = XOfFrame(frameCount_ - std::max(end_, 0));
    const int db = std::abs(x - xb), de = std::abs(x - xe);
    // Close to a mark the press takes hold of it and picks no play position. The mark stays put
    // until the mouse moves.
    if (std::min(db, de) <= GrabPixels) {
        // The nearer mark; of two that meet, the one on the side pressed.
        active_ = db < de || (xb == xe && x < xb) ? THandle::Begin : THandle::End;
        dragging_ = true;
        update();
        return;
    }
    emit PositionPicked(FrameUnderX(x));
}

void TLevelStrip::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton) || frameCount_ <= 0 || !isEnabled())
        return;
    MoveHandleTo(active_, FrameAtX(event->position().toPoint().x()));
}

void TLevelStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    // Sent after each drag, also when the mark was pressed but not moved.
    emit MarkReleased();
}

void TLevelStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    ShowWholeFile();
}

void TLevelStrip::wheelEvent(QWheelEvent* event) {
    if (frameCount_ <= 0) return;
    const QPoint delta = event->angleDelta();
    // A wheel that reports sideways movement alone is used as well.
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    if (steps == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        // A usual notch is 120, so it zooms by 2 or, the other way, by 0.5; finer steps zoom by
        // less and add up to the same.
        ZoomAt(event->position().toPoint().x(), std::pow(2.0, steps / 120.0));
    } else {
        // A notch scrolls a tenth of the view; away from the user is earlier.
        ScrollByPixels(-steps * Plot().width() / 1200);
    }
    event->accept();
}

void TLevelStrip::keyPressEvent(QKeyEvent* event) {
    const int direction = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    // Other keys go on to the base class, so that they can still reach the parent widget.
    if (direction == 0 || frameCount_ <= 0) return QWidget::keyPressEvent(event);
    // Shift moves by a second's worth of frames: at 38 frames a second, the right arrow takes a
    // begin mark from 1000 to 1038.
    const int32_t step = (event->modifiers() & Qt::ShiftModifier) ? framesPerSecond_ : 1;
    const int32_t boundary =
        active_ == THandle::Begin ? std::max(begin_, 0) : frameCount_ - std::max(end_, 0);
    MoveHandleTo(active_, boundary + direction * step);
    event->accept();
}

void TLevelStrip::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The entry is connected straight to the signal, so the strip doesn't hide itself; that is
    // left to whoever receives HideRequested.
    menu.addAction(hideText_, this, &TLevelStrip::HideRequested);
    menu.exec(event->globalPos());
}

} // namespace mivelo
