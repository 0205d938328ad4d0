/*
 * Plays frames through the output device while keeping track of which frame is heard. Start splits
 * the way to the end into stretches, warms up the decoder and hands over the first clip; Pump then
 * appends clips from NextClip until enough is queued. NextClip leaves a mark for each clip, and
 * PositionFrame uses the marks to turn played time back into a frame. Playback ends through Stop
 * or, when the device has finished, through Done, which calls Ended.
 */
#include "session/Playback.h"

#include <algorithm>

#include "edit/CutPoints.h"
#include "mpeg/TimeFormats.h"

namespace mivelo {

TPlayback::TPlayback(TEditSession& session, TCaller& caller, TAudioOutput& output,
                     TDecoderFactory openDecoder)
    : session_(session), caller_(caller), output_(output), openDecoder_(std::move(openDecoder)) {
    output_.Done = [this] { Done(); };
}

TPlayback::~TPlayback() {
    // The callback holds this object, so it is taken away before output_ is stopped: a notice
    // raised by the stop must not reach Done in a dying object.
    output_.Done = nullptr;
    playing_ = false;
    if (output_.IsOpen()) output_.Stop();
}

// With 1000 frames and trims of 100 and 200 the kept range is 100 to 800. Frame 50 gives {50, 100,
// cut} and {100, 800, kept}; frame 900 gives {900, 1000, cut}.
std::vector<TPlayback::TStretch> TPlayback::StretchesFrom(int32_t frame, int32_t begin, int32_t end,
                                                          int32_t frameCount) {
    std::vector<TStretch> stretches;
    if (frameCount <= 0) return stretches;
    const int32_t b = std::clamp(begin, 0, frameCount);
    // The lower bound b makes trims that overlap leave an empty kept range, never a negative one.
    const int32_t e = std::clamp(frameCount - std::max(end, 0), b, frameCount);
    frame = std::clamp(frame, 0, frameCount - 1);
    if (frame < b) {
        // Through the part cut at the start into the kept range.
        stretches.push_back({frame, b, false});
        if (e > b) stretches.push_back({b, e, true});
    } else if (frame < e) {
        stretches.push_back({frame, e, true});
    } else {
        stretches.push_back({frame, frameCount, false});
    }
    return stretches;
}

bool TPlayback::Start(int32_t frame) {
    Stop();
    if (!session_.FileIsOpen()) return false;
    const TFileModel& model = session_.Model();
    stretches_ = StretchesFrom(frame, session_.BeginTrim(), session_.EndTrim(), model.FrameCount);
    if (stretches_.empty()) return false;
    const TFrameHeader& first = model.FirstHeader;
    format_ = {first.SampleRate, first.Mode == ModeMono ? 1u : 2u};
    samplesPerFrame_ = SamplesPerFrame[first.Version & 3][first.Layer & 3];
    if (format_.SampleRate == 0 || samplesPerFrame_ == 0) return false;
    try {
        decoder_ =
            openDecoder_ ? openDecoder_(format_) : OpenFrameDecoder(format_, caller_.Messages());
        // The frames before the start that its data and its overlap come from
        // are decoded first and not heard.
        start_ = stretches_.front().First;
        // Near the beginning there are fewer frames to go back to, so start_ caps the count. The
        // samples go to discarded and not into queuedSamples_, so sample 0 stays the first one
        // heard.
        warm_ = std::min(start_, ReservoirReach(model, start_) + 1);
        if (warm_ > 0) {
            const std::vector<uint8_t> bytes = session_.WritePlayPart({start_ - warm_, warm_});
            std::vector<int16_t> discarded;
            DecodeFramesInto(*decoder_, bytes, format_, discarded);
        }
    } catch (const TUserError&) {
        decoder_.reset();
        return false;
    }
    stretch_ = 0;
    next_ = start_;
    // pending_ is not reset with the rest: a clip stopped earlier may still owe its notice, and
    // Done must count that one off as well as the new clip's.
    queuedUs_ = queuedSamples_ = 0;
    marks_.clear();
    last_ = false;
    TPcmClip clip;
    if (!NextClip(clip) || !output_.Start(clip)) {
        decoder_.reset();
        return false;
    }
    ++pending_;
    playing_ = true;
    Pump();
    return true;
}

bool TPlayback::NextClip(TPcmClip& clip) {
    const int32_t partFrames = std::max<int32_t>(
        1, static_cast<int32_t>(MsToFrames(session_.Model().FirstHeader, PartMs)));
    const TSizeEstimate& estimate = session_.Estimate();
    while (stretch_ < stretches_.size()) {
        const TStretch& s = stretches_[stretch_];
        if (next_ >= s.End) {
            if (++stretch_ < stretches_.size()) next_ = stretches_[stretch_].First;
            continue;
        }
        TEditSession::TPlayPart part;
        part.First = next_;
        part.Count = std::min(partFrames, s.End - next_);
        part.Kept = s.Kept;
        // The added silence where the kept range is heard from its start and
        // where it ends.
        const bool fromKeptStart = s.Kept && next_ == s.First && stretch_ > 0;
        const bool atKeptStart = s.Kept && next_ == std::max(session_.BeginTrim(), 0);
        if (atKeptStart && (fromKeptStart || start_ == next_))
            part.SilenceBefore = estimate.SilenceFramesBegin;
        if (s.Kept && next_ + part.Count == s.End) part.SilenceAfter = estimate.SilenceFramesEnd;
        const std::vector<uint8_t> bytes = session_.WritePlayPart(part);
        clip = TPcmClip{};
        clip.Format = format_;
        DecodeFramesInto(*decoder_, bytes, format_, clip.Samples);
        TMark mark;
        mark.FirstSample = queuedSamples_;
        mark.FirstFrame = part.First;
        mark.Frames = part.Count;
        mark.SilenceBefore = part.SilenceBefore;
        marks_.push_back(mark);
        queuedSamples_ += clip.Samples.size() / format_.Channels;
        queuedUs_ += clip.DurationUs();
        next_ += part.Count;
        return true;
    }
    last_ = true;
    return false;
}

void TPlayback::Pump() {
    if (!playing_ || last_) return;
    try {
        // With full 5 s parts a fresh start queues about 15 s: the clip from Start, then one more
        // at 5 s and one at 10 s, both below the 12 s limit.
        while (!last_ && queuedUs_ < output_.PlayedUs() + AheadUs) {
            TPcmClip clip;
            if (!NextClip(clip)) break;
            // A device that takes no more while it plays ends with what it has.
            if (!output_.Append(clip)) last_ = true;
        }
    } catch (const std::exception&) {
        // The file cannot be read any more: what was handed on still plays.
        last_ = true;
    }
}

int32_t TPlayback::PositionFrame() const {
    if (!playing_) return stopped_;
    if (marks_.empty()) return start_;
    const uint64_t played = output_.PlayedUs() * format_.SampleRate / 1000000;
    const TMark* at = &marks_.front();
    for (const TMark& m : marks_)
        if (m.FirstSample <= played) at = &m;
    // Silence frames count in k but have no frame of their own: with SilenceBefore 38 and
    // FirstFrame 100, k = 50 gives frame 112 and k = 10 stays at 100.
    const auto k = static_cast<int64_t>((played - at->FirstSample) / samplesPerFrame_);
    return at->FirstFrame +
           static_cast<int32_t>(std::clamp<int64_t>(k - at->SilenceBefore, 0, at->Frames - 1));
}

void TPlayback::Stop() {
    // Must come before playing_ is cleared, since PositionFrame then returns the old stopped_.
    if (playing_) stopped_ = PositionFrame();
    playing_ = false;
    if (output_.IsOpen()) output_.Stop();
    decoder_.reset();
}

void TPlayback::Done() {
    // The notice of a clip stopped earlier may come after the next started.
    if (pending_ > 0) --pending_;
    if (pending_ > 0 || !playing_) return;
    stopped_ = marks_.empty() ? start_ : marks_.back().FirstFrame + marks_.back().Frames - 1;
    playing_ = false;
    if (output_.IsOpen()) output_.Stop();
    decoder_.reset();
    // Comes last, so the handler finds playing_ false and stopped_ set.
    if (Ended) Ended();
}

} // namespace mivelo
