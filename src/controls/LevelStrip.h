// The file's loudness over time across the window, with the kept range and
// its two ends: per column the loudest frame and the power mean of its
// frames, on a dB scale that still shows quiet passages. Silent stretches are
// tinted, damaged frames marked in red, the cut parts shaded. Dragging or
// clicking moves the nearer end; with the focus, Left and Right move the end
// last moved by a frame, with Shift by a second.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "audio/LevelScan.h"

namespace mivelo {

class TLevelStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int StripHeight = 44;
    // The scale's bottom: quieter frames draw no bar.
    static constexpr float FloorDb = -60.0f;

    explicit TLevelStrip(QWidget* parent = nullptr);

    // A new file: its frames (Silent flags), the frames to mark as damaged and
    // how many frames make a second. Every level is unknown until delivered.
    void SetFile(const std::vector<TFrameInfo>& frames, int32_t frameCount,
                 std::vector<uint8_t> damaged, int32_t framesPerSecond);
    void Clear();
    void SetLevels(int32_t first, const std::vector<float>& levels);
    // Frames cut at the start and at the end; negative: none.
    void SetTrim(int32_t begin, int32_t end);

    int32_t FrameCount() const { return frameCount_; }
    int32_t BeginFrames() const { return begin_; }
    int32_t EndFrames() const { return end_; }
    // The columns as drawn (for tests).
    std::vector<TLevelColumn> Columns() const;
    // The x of the boundary before frame j.
    int XOfFrame(int32_t j) const;
    int32_t FrameAtX(int x) const;

signals:
    // The user moved an end: the new count of frames cut there.
    void BeginPicked(int frames);
    void EndPicked(int frames);
    void HideRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class THandle { Begin, End };
    QRect Plot() const;
    void MoveHandleTo(THandle handle, int32_t boundary);

    std::vector<float> levels_;
    std::vector<uint8_t> silent_;
    std::vector<uint8_t> damaged_;
    int32_t frameCount_ = 0;
    int32_t framesPerSecond_ = 1;
    int32_t begin_ = -1;
    int32_t end_ = -1;
    THandle active_ = THandle::Begin;
};

} // namespace mivelo
