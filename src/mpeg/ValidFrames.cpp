/*
 * Finds frames by their headers alone and measures which of them a file model leaves out. One
 * check decides whether a whole frame lies at a position, and the searches chain it from frame to
 * frame into runs that share version, layer and sample rate. LeftOutFrames applies the search to
 * each gap between the model's frames and adds up counts and playing time.
 */
#include "mpeg/ValidFrames.h"

namespace mivelo {

namespace {

// Version, layer and sample rate: what the frames of one run share.
constexpr uint32_t StreamBits = 0xC1E00;

// H is overwritten even when the answer is false, so callers copy what they still need from it
// first. The 64-bit position keeps p + 4 from wrapping near the end of the range.
bool ValidAt(const uint8_t* start, uint64_t p, uint32_t length, TFrameHeader& H) {
    if (p + 4 > length) return false;
    const uint32_t word = ReadWord(start + p);
    return (word & SyncMask) == SyncMask && DecodeFrameHeader(H, word) &&
           H.FrameSize > H.SideInfoOffset && p + H.FrameSize <= length;
}

} // namespace

std::vector<TValidFrame> FindValidFrames(const uint8_t* start, uint32_t length, uint32_t base) {
    std::vector<TValidFrame> found;
    std::vector<TValidFrame> run;
    uint64_t p = 0;
    TFrameHeader H{};
    while (p + 4 <= length) {
        if (!ValidAt(start, p, length, H)) {
            ++p;
            continue;
        }
        run.clear();
        const uint32_t stream = H.Header & StreamBits;
        uint64_t q = p;
        do {
            run.push_back({static_cast<uint32_t>(base + q), H.FrameSize, H.Header});
            q += H.FrameSize;
        } while (ValidAt(start, q, length, H) && (H.Header & StreamBits) == stream);
        // Two frames of 417 bytes are kept in a range of 834 bytes but dropped in one of 900.
        // After a dropped run the search moves on by one byte only, as a real frame may begin
        // inside the false one.
        if (run.size() >= MinValidRun || q == length) {
            found.insert(found.end(), run.begin(), run.end());
            p = q;
        } else {
            ++p;
        }
    }
    return found;
}

// Stops counting at MinValidRun, so a long run is not followed to its end. The result counts from
// start, not from the given position.
uint32_t FirstValidRun(const uint8_t* start, uint32_t length, uint32_t from) {
    TFrameHeader H{};
    for (uint64_t p = from; p + 4 <= length; ++p) {
        if (!ValidAt(start, p, length, H)) continue;
        const uint32_t stream = H.Header & StreamBits;
        uint64_t q = p;
        int n = 0;
        do {
            ++n;
            q += H.FrameSize;
        } while (n < MinValidRun && ValidAt(start, q, length, H) &&
                 (H.Header & StreamBits) == stream);
        if (n >= MinValidRun || q == length) return static_cast<uint32_t>(p);
    }
    return length;
}

uint64_t FramesMicroseconds(const std::vector<TValidFrame>& frames) {
    uint64_t us = 0;
    for (const TValidFrame& f : frames) {
        TFrameHeader H{};
        if (!DecodeFrameHeader(H, f.Header) || H.SampleRate == 0) continue;
        // Each frame is cut to whole microseconds, 1152 samples at 44100 Hz to 26122, so a long
        // sum falls slightly short.
        us += uint64_t{SamplesPerFrame[H.Version & 3][H.Layer & 3]} * 1000000 / H.SampleRate;
    }
    return us;
}

TLeftOut LeftOutFrames(const TFileModel& m, const uint8_t* view, uint32_t audioStart,
                       uint32_t audioEnd) {
    TLeftOut out;
    const auto walk = [&](uint32_t from, uint32_t to) {
        if (to <= from) return;
        std::vector<TValidFrame> frames = FindValidFrames(view + from, to - from, from);
        // The seek frame is a valid frame too and would otherwise count as lost audio.
        std::erase_if(frames, [&](const TValidFrame& f) {
            return (m.HasVBRHeader || m.HasVBRI) && f.Offset == m.VBRFrameOffset;
        });
        if (frames.empty()) return;
        if (out.Frames == 0) out.FirstOffset = frames.front().Offset;
        out.Frames += static_cast<int32_t>(frames.size());
        out.Microseconds += FramesMicroseconds(frames);
    };
    uint32_t from = audioStart;
    const int32_t count = m.FrameCount;
    for (int32_t k = 0; k < count; ++k) {
        const TFrameInfo& f = m.Frames[static_cast<size_t>(k)];
        // Skipping frames that begin before the covered end keeps the gaps in ascending order and
        // apart, so no byte is walked twice.
        if (f.Offset < from || f.Offset > audioEnd) continue;
        walk(from, f.Offset);
        from = f.Offset + f.Size;
    }
    // A truncated last frame is kept; what lies after the frames is walked.
    if (m.LastFrameIncomplete && count >= 0 && static_cast<size_t>(count) < m.Frames.size() &&
        m.Frames[static_cast<size_t>(count)].Offset >= from)
        from = std::min(audioEnd, m.Frames[static_cast<size_t>(count)].Offset +
                                      m.Frames[static_cast<size_t>(count)].Size);
    walk(from, audioEnd);
    return out;
}

} // namespace mivelo
