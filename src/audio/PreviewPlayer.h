// The preview: which frames the two preview buttons play, the files an
// external player is given, and the internal player's state over a small
// audio-output interface (the desktop puts its sound device behind it, tests
// a fake).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio/Decoder.h"
#include "base/MessageTable.h"
#include "mpeg/FrameHeader.h"

namespace mivelo {

// Room for frame data in the memory image, after its RIFF/WAVE header.
constexpr uint32_t PreviewImageRoom = 560000;

// The frames of one preview and the edits heard with them.
struct TPreviewRange {
    int32_t Start = 0;
    int32_t Count = 0;
    int32_t SilenceBefore = 0;
    int32_t SilenceAfter = 0;
    int FadeIn = 0;
    int FadeOut = 0;
    // Where the trim point lies: at the start of the frames (the begin of the
    // result, the part cut away after the end) or at their end. A preview too
    // large for the image gives way on the other side.
    bool PointAtStart = true;

    bool operator==(const TPreviewRange&) const = default;
};

// The trim range as the frame controls hold it.
struct TPreviewTrim {
    int32_t Begin = 0;      // frames cut at the start
    int32_t End = 0;        // frames cut at the end
    int32_t FrameCount = 0; // of the file
};

// Frames of a preview: the setting's seconds, or one second while Shift is
// held, rounded up to whole frames.
int32_t PreviewLengthFrames(const TFrameHeader& first, int seconds, bool shift);

// The begin button: the first seconds of the result (with its added silence
// and fade-in), or with cutPart the last seconds before the begin point.
TPreviewRange BeginPreviewRange(const TPreviewTrim& trim, int32_t n, bool cutPart,
                                int32_t silenceBegin, int fadeIn);
// The end button: the last seconds of the result (with its fade-out and added
// silence), or with cutPart the first seconds after the end point.
TPreviewRange EndPreviewRange(const TPreviewTrim& trim, int32_t n, bool cutPart, int32_t silenceEnd,
                              int fadeOut);

// The amplification heard: none when the control is off (not Layer III),
// else its position, eight steps more while Ctrl is held.
int PreviewGainSteps(int position, bool amplificationEnabled, bool ctrl);

// The preview file beside previewPath: its extension replaced by ".mp3",
// ".alt.mp3", ".trim.mp3" or ".trim.alt.mp3".
std::string PreviewFileName(const std::string& previewPath, bool alternate, bool cutPart);
// Removes all four, ignoring failures.
void DeletePreviewFiles(const std::string& previewPath);
// The preview base name in folder.
std::string PreviewPathIn(const std::string& folder);

// Decoded audio, ready for an output device: 16-bit samples, channels
// interleaved.
struct TPcmClip {
    TDecoderFormat Format;
    std::vector<int16_t> Samples;
    uint64_t DurationUs() const;
};

// Decodes the MPEG frames of a memory image's data area one after the other.
// Frames the decoder refuses are heard as their length of silence, so that
// the clip lasts as long as the frames.
TPcmClip DecodePreviewFrames(std::span<const uint8_t> data, const TDecoderFormat& format,
                             const TMessageTable& messages, const TDecoderFactory& open = {});
// The same with a decoder that goes on from the frames it decoded before,
// appending to samples.
void DecodeFramesInto(TFrameDecoder& decoder, std::span<const uint8_t> data,
                      const TDecoderFormat& format, std::vector<int16_t>& samples);

// The sound device the internal player plays through.
class TAudioOutput {
public:
    virtual ~TAudioOutput() = default;
    // Starts playing clip; false when the device cannot play (no device,
    // busy, refused). A device that did open stays open until Stop.
    virtual bool Start(const TPcmClip& clip) = 0;
    // Ends playing and releases the device. Each started clip reports Done
    // exactly once, at its real end or after Stop, from the event loop.
    virtual void Stop() = 0;
    virtual bool IsOpen() const = 0;
    // Adds clip to the end of the one that plays (same format), so that a
    // long stretch plays in parts without a break; false when the device
    // plays nothing or cannot.
    virtual bool Append(const TPcmClip&) { return false; }
    // How long the device has played since Start.
    virtual uint64_t PlayedUs() const { return 0; }
    std::function<void()> Done;
};

// The internal player: one clip at a time. PendingBuffers counts clips handed
// to the device and not yet reported done; the notice of a stopped clip can
// come after the next one started, so only its return to 0 ends playback.
class TPreviewPlayer {
public:
    explicit TPreviewPlayer(TAudioOutput& output);
    // Stops what plays and starts clip; true when the device plays it.
    bool StartInternalPlayback(const TPcmClip& clip);
    void StopPreview();
    bool Playing() const { return pending_ > 0 && output_.IsOpen(); }
    uint32_t PendingBuffers() const { return pending_; }
    // Called when playback has ended by itself (both buttons go up).
    std::function<void()> Ended;

private:
    void BufferDone();

    TAudioOutput& output_;
    uint32_t pending_ = 0;
};

} // namespace mivelo
