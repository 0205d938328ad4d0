/*
 * Works out which frames a preview covers, names its files, decodes frame bytes to samples and
 * tracks playback. The range functions only do arithmetic on the trim counts; reading the frames
 * is left to the caller. A decoded clip goes to StartInternalPlayback, and the output answers
 * later through Done, which leads to BufferDone. Starting, stopping and finishing meet in
 * pending_, which only a start raises and only a Done notice lowers.
 */
#include "audio/PreviewPlayer.h"

#include <algorithm>
#include <filesystem>

#include "base/Errors.h"

namespace mivelo {

int32_t PreviewLengthFrames(const TFrameHeader& first, int seconds, bool shift) {
    // Shift wins over the setting, which is held to 1..10: 0 gives 1 second, 30 gives 10.
    const int s = shift ? 1 : std::clamp(seconds, 1, 10);
    return static_cast<int32_t>(SecondsToFrames(first, static_cast<uint32_t>(s)));
}

TPreviewRange BeginPreviewRange(const TPreviewTrim& trim, int32_t n, bool cutPart,
                                int32_t silenceBegin, int fadeIn) {
    const int32_t b = trim.Begin;
    const int32_t e = trim.End;
    const int32_t N = trim.FrameCount;
    TPreviewRange r;
    if (cutPart) {
        // The last seconds before the begin point, as they are.
        r.Start = b - n;
        r.Count = n;
        // Fewer than n frames lie before the point: b = 30 with n = 77 gives frames 0..29.
        if (r.Start < 0) {
            r.Start = 0;
            r.Count = b;
        }
        r.PointAtStart = false;
        return r;
    }
    r.Start = b;
    r.Count = n;
    if (b + r.Count > N) r.Count = N - b;
    // End counts frames from the back, so the result stops at N - e. With N = 1000, b = 100, e =
    // 850 and n = 200, only 50 frames are left.
    if (r.Count > (N - e) - b) r.Count = (N - e) - b;
    r.SilenceBefore = silenceBegin;
    r.FadeIn = fadeIn;
    r.PointAtStart = true;
    return r;
}

TPreviewRange EndPreviewRange(const TPreviewTrim& trim, int32_t n, bool cutPart, int32_t silenceEnd,
                              int fadeOut) {
    const int32_t b = trim.Begin;
    const int32_t e = trim.End;
    const int32_t N = trim.FrameCount;
    TPreviewRange r;
    if (cutPart) {
        // The first seconds after the end point, as they are.
        r.Start = N - e;
        r.Count = n;
        if (r.Start + n > N) r.Count = N - r.Start;
        r.PointAtStart = true;
        return r;
    }
    const int32_t end = N - e;
    r.Start = end - n;
    r.Count = n;
    if (end - n < 0) {
        r.Start = 0;
        r.Count = end;
    }
    // The preview must not reach into the part cut at the start. With N = 1000, e = 100 and n =
    // 200 it would begin at 700; b = 800 moves it to 800 and leaves 100 frames.
    if (b > r.Start) {
        r.Start = b;
        r.Count = end - b;
    }
    r.SilenceAfter = silenceEnd;
    r.FadeOut = fadeOut;
    r.PointAtStart = false;
    return r;
}

int PreviewGainSteps(int position, bool amplificationEnabled, bool ctrl) {
    if (!amplificationEnabled) return 0;
    return ctrl ? position + 8 : position;
}

std::string PreviewFileName(const std::string& previewPath, bool alternate, bool cutPart) {
    std::filesystem::path path(previewPath);
    std::string suffix = cutPart ? ".trim" : "";
    if (alternate) suffix += ".alt";
    // Only the last extension is replaced: "Mivelo.preview.mp3" becomes
    // "Mivelo.preview.trim.alt.mp3".
    path.replace_extension(suffix + ".mp3");
    return path.string();
}

void DeletePreviewFiles(const std::string& previewPath) {
    for (const bool alternate : {false, true})
        for (const bool cutPart : {false, true}) {
            std::error_code ignored;
            std::filesystem::remove(PreviewFileName(previewPath, alternate, cutPart), ignored);
        }
}

std::string PreviewPathIn(const std::string& folder) {
    return (std::filesystem::path(folder) / "Mivelo.preview.mp3").string();
}

// ---- decoding ----------------------------------------------------------

uint64_t TPcmClip::DurationUs() const {
    // A clip without a format has no duration, and the divisions below need both values nonzero.
    if (Format.SampleRate == 0 || Format.Channels == 0) return 0;
    const uint64_t perChannel = Samples.size() / Format.Channels;
    return perChannel * 1000000 / Format.SampleRate;
}

void DecodeFramesInto(TFrameDecoder& decoder, std::span<const uint8_t> data,
                      const TDecoderFormat& format, std::vector<int16_t>& samples) {
    size_t at = 0;
    while (at + 4 <= data.size()) {
        // The header is loaded with its first byte lowest, whatever the machine's byte order.
        const uint32_t word = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                              uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24;
        TFrameHeader header;
        // The writer puts only whole frames into the image; anything else
        // ends the clip rather than being guessed at.
        if (!DecodeFrameHeader(header, word) || header.FrameSize < 4 ||
            header.FrameSize > data.size() - at)
            break;
        TDecodedFrame out;
        // Silence for a refused frame, counted over all channels: 1152 samples in stereo make 2304
        // zeros.
        const uint32_t perFrame =
            SamplesPerFrame[header.Version & 3][header.Layer & 3] * format.Channels;
        if (decoder.Decode(data.data() + at, header.FrameSize, out) == TDecodeResult::Ok &&
            out.SampleCount > 0)
            samples.insert(samples.end(), out.Samples, out.Samples + out.SampleCount);
        else
            samples.insert(samples.end(), perFrame, int16_t{0});
        at += header.FrameSize;
    }
}

TPcmClip DecodePreviewFrames(std::span<const uint8_t> data, const TDecoderFormat& format,
                             const TMessageTable& messages, const TDecoderFactory& open) {
    TPcmClip clip;
    clip.Format = format;
    std::unique_ptr<TFrameDecoder> decoder =
        open ? open(format) : OpenFrameDecoder(format, messages);
    DecodeFramesInto(*decoder, data, clip.Format, clip.Samples);
    decoder->Close();
    return clip;
}

// ---- the internal player ---------------------------------------------------

TPreviewPlayer::TPreviewPlayer(TAudioOutput& output) : output_(output) {
    // The handler keeps this, so the player must outlive any Done call.
    output_.Done = [this] { BufferDone(); };
}

bool TPreviewPlayer::StartInternalPlayback(const TPcmClip& clip) {
    StopPreview();
    if (!output_.Start(clip)) return false;
    // Counted only after a successful start. If clip B replaces clip A, the count goes to 2, A's
    // late notice brings it to 1, and only B's ends playback.
    ++pending_;
    return true;
}

void TPreviewPlayer::StopPreview() {
    if (output_.IsOpen()) output_.Stop();
}

void TPreviewPlayer::BufferDone() {
    // A stray notice would otherwise wrap the unsigned count.
    if (pending_ == 0) return;
    if (--pending_ == 0) {
        // The device stays open after its last clip, so it is released before Ended runs, which
        // may then start another clip.
        StopPreview();
        if (Ended) Ended();
    }
}

} // namespace mivelo
