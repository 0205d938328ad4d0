// The window's player: the file from a frame to the end of the kept range
// (or, from a frame in the part cut after it, to the end of the file), heard
// as a save would write it. Its frames are written part by part through the
// writer with the edit's gains, fades and added silence, decoded by one
// decoder from the first part to the last, so that the joins decode as the
// saved file would, and handed to the sound device a few seconds ahead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/PreviewPlayer.h"
#include "session/EditSession.h"

namespace mivelo {

class TPlayback {
public:
    // Frames written, decoded and handed on at a time.
    static constexpr uint32_t PartMs = 5000;
    // How much is handed to the device ahead of what it has played.
    static constexpr uint64_t AheadUs = 12000000;

    TPlayback(TEditSession& session, TCaller& caller, TAudioOutput& output,
              TDecoderFactory openDecoder = {});
    ~TPlayback();
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // Starts playing at frame; false when there is nothing to play or the
    // device cannot.
    bool Start(int32_t frame);
    void Stop();
    bool Playing() const { return playing_; }
    // Hands on the parts that are due; the window calls it while playing.
    void Pump();
    // The frame the device is playing now (the nearest one while it plays
    // added silence); where it stopped after playing; -1 before.
    int32_t PositionFrame() const;
    // Called when everything has been played (not after Stop).
    std::function<void()> Ended;

    // One stretch of frames and how it is written.
    struct TStretch {
        int32_t First = 0;
        int32_t End = 0;   // one past the last frame
        bool Kept = false; // the kept range: the edit's fades and added silence
    };
    // What Start(frame) plays, stretch by stretch, for the trim counts.
    static std::vector<TStretch> StretchesFrom(int32_t frame, int32_t begin, int32_t end,
                                               int32_t frameCount);

private:
    struct TMark {
        uint64_t FirstSample = 0; // per channel, from the start of playback
        int32_t FirstFrame = 0;
        int32_t Frames = 0;
        int32_t SilenceBefore = 0;
    };
    // The next part decoded; false when nothing is left.
    bool NextClip(TPcmClip& clip);
    void Done();

    TEditSession& session_;
    TCaller& caller_;
    TAudioOutput& output_;
    TDecoderFactory openDecoder_;
    std::unique_ptr<TFrameDecoder> decoder_;
    TDecoderFormat format_;
    std::vector<TStretch> stretches_;
    size_t stretch_ = 0;
    int32_t next_ = 0;      // the next frame to write in the stretch
    int32_t warm_ = 0;      // frames before the start decoded and not heard
    int32_t start_ = 0;     // where playback started
    uint64_t queuedUs_ = 0; // handed to the device
    uint64_t queuedSamples_ = 0;
    uint32_t samplesPerFrame_ = 0;
    std::vector<TMark> marks_;
    std::vector<uint8_t> image_;
    uint32_t pending_ = 0; // clips started whose notice has not come
    int32_t stopped_ = -1; // the position when not playing
    bool playing_ = false;
    bool last_ = false; // everything has been handed on
};

} // namespace mivelo
