// The file's sound over time, drawn as a waveform of its frames: per column
// the largest sample of its frames and their power mean, mirrored about the
// middle line. Silent stretches are tinted, damaged frames marked in red, the
// cut parts shaded, the play position drawn as a line. The view zooms (Ctrl
// with the wheel, the + and − buttons) around the pointer down to a few
// pixels a frame, where each frame's boundary is drawn, clean cuts in green
// and frames that borrow from the ones before them marked; the wheel scrolls,
// a double click shows the whole file again. Dragging a trim mark moves it; a
// click elsewhere sets the play position. With the focus, Left and Right move
// the mark last moved by a frame, with Shift by a second.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "audio/LevelScan.h"
#include "base/Texts.h"

class QToolButton;

namespace mivelo {

class TLevelStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int StripHeight = 44;
    // The scale's bottom: quieter frames draw no bar.
    static constexpr float FloorDb = -60.0f;
    // The deepest zoom: a frame this many pixels wide.
    static constexpr double MaxFramePixels = 32.0;
    // From this width on, each frame is drawn for itself with its boundary.
    static constexpr double FrameLevelPixels = 4.0;
    // How near a mark the pointer must be to grab it.
    static constexpr int GrabPixels = 4;

    explicit TLevelStrip(QWidget* parent = nullptr);

    // A new file: its frames (Silent flags), the frames to mark as damaged,
    // how many frames make a second, the boundaries where a cut is clean and
    // the frames whose main data begins before them (non-zero). Every level is unknown
    // until delivered; the view shows the whole file.
    void SetFile(const TFrameTable& frames, int32_t frameCount, std::vector<uint8_t> damaged,
                 int32_t framesPerSecond, std::vector<uint8_t> cleanCuts = {},
                 std::vector<uint8_t> borrows = {});
    void Clear();
    // Levels in dB and peaks as shares of full scale of frames first ...
    void SetLevels(int32_t first, const std::vector<float>& levels,
                   const std::vector<float>& peaks = {});
    // Frames cut at the start and at the end; negative: none.
    void SetTrim(int32_t begin, int32_t end);
    // The frame playing (or where playing starts); negative: none.
    void SetPlayPosition(int32_t frame);
    int32_t PlayPosition() const { return position_; }
    // While playing the view keeps the position in sight.
    void SetFollowPosition(bool follow) { follow_ = follow; }

    int32_t FrameCount() const { return frameCount_; }
    int32_t BeginFrames() const { return begin_; }
    int32_t EndFrames() const { return end_; }
    // Frames that have a level (for the progress of the scan).
    int32_t KnownFrames() const { return known_; }
    // While the background scan runs, the strip shows how far it has come.
    void SetScanning(bool scanning);
    bool Scanning() const { return scanning_; }

    // ---- the view ------------------------------------------------------
    double FirstVisibleFrame() const { return first_; }
    double FramesPerPixel() const { return framesPerPixel_; }
    bool ShowsWholeFile() const;
    bool AtFrameLevel() const { return framesPerPixel_ * FrameLevelPixels <= 1.0; }
    // factor > 1 zooms in, keeping the frame under x where it is.
    void ZoomAt(int x, double factor);
    // The buttons: around the play position when it is in sight, else the
    // middle.
    void ZoomIn();
    void ZoomOut();
    void ShowWholeFile();
    void ScrollByPixels(int pixels);
    // Scrolls so that frame j is in sight, a page at a time.
    void EnsureVisible(int32_t j);

    // The columns as drawn (for tests).
    std::vector<TLevelColumn> Columns() const;
    // The x of the boundary before frame j.
    int XOfFrame(int32_t j) const;
    // The nearest frame boundary to x.
    int32_t FrameAtX(int x) const;
    // The frame drawn at x.
    int32_t FrameUnderX(int x) const;
    QToolButton* ButtonZoomIn() const { return zoomIn_; }
    // The context menu's one item, in the language of the messages.
    void SetHideText(const QString& text) { hideText_ = text; }
    const QString& HideText() const { return hideText_; }
    QToolButton* ButtonZoomOut() const { return zoomOut_; }

signals:
    // The user moved an end: the new count of frames cut there.
    void BeginPicked(int frames);
    void EndPicked(int frames);
    // A drag of a mark ended.
    void MarkReleased();
    // A click: the frame to play from.
    void PositionPicked(int frame);
    void HideRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class THandle { Begin, End };
    QRect Plot() const;
    double FitFramesPerPixel() const;
    void SetView(double first, double framesPerPixel);
    void MoveHandleTo(THandle handle, int32_t boundary);
    void PaintColumns(class QPainter& painter, const QRect& plot) const;
    void PlaceButtons();

    std::vector<float> levels_;
    std::vector<float> power_; // linear mean square of each frame; < 0 unknown
    std::vector<float> peaks_;
    std::vector<uint8_t> silent_;
    std::vector<uint8_t> damaged_;
    std::vector<uint8_t> clean_;
    std::vector<uint8_t> borrows_;
    int32_t frameCount_ = 0;
    int32_t framesPerSecond_ = 1;
    int32_t known_ = 0;
    int32_t begin_ = -1;
    int32_t end_ = -1;
    int32_t position_ = -1;
    bool follow_ = false;
    bool scanning_ = false;
    double first_ = 0;
    double framesPerPixel_ = 1;
    bool fitted_ = true;
    THandle active_ = THandle::Begin;
    bool dragging_ = false;
    mutable QImage image_; // the columns, drawn again at each paint
    QToolButton* zoomIn_ = nullptr;
    QString hideText_ = QString::fromUtf8(BuiltInText(TText::HideLevelStrip));
    QToolButton* zoomOut_ = nullptr;
};

} // namespace mivelo
