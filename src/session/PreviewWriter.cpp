/*
 * Writes a chosen range of the edit and starts it playing. PlayPreview picks the way: PlayInternal
 * shortens the range to fit image_, writes it behind a RIFF header, decodes it and starts player_,
 * while PlayExternal writes the range to a file and hands its name to OpenExternal. If the
 * internal way fails and the user agrees, the session's setting changes to the external one and
 * the same preview goes there. Both ways build their request in RequestFor.
 */
#include "session/PreviewWriter.h"

#include "base/MessageTable.h"
#include "base/PathName.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

// The largest v in lo..hi for which fits(v) holds (fits falls as v grows),
// or lo - 1 when none does.
template <class F> int32_t LargestFitting(int32_t lo, int32_t hi, F fits) {
    // A binary search, so fits is called few times. For 0 to 10 with 6 the largest that fits, it
    // tries 5, 8, 6 and 7 and returns 6.
    int32_t best = lo - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

} // namespace

TPreview::TPreview(TEditSession& session, TCaller& caller, TAudioOutput& output)
    : session_(session), caller_(caller), player_(output),
      image_(RIFFHeaderLength + PreviewImageRoom) {}

TOutputRequest TPreview::RequestFor(const TPreviewRange& range, int gainSteps) const {
    TOutputRequest r =
        PlayedPartRequest({range.Start, range.Count, range.SilenceBefore, range.SilenceAfter},
                          session_.Model().FrameCount, gainSteps, session_.TagsEnabled());
    r.FadeInPos = range.FadeIn;
    r.FadeOutPos = range.FadeOut;
    return r;
}

TPreviewRange TPreview::FitToImage(const TPreviewRange& range, int gainSteps) const {
    TOutputRequest request = RequestFor(range, gainSteps);
    request.ToMemory = true;
    // Only plans the output and writes nothing. The gain and fades stay as in the full request;
    // just the silence and the frames vary.
    const auto fits = [&](const TPreviewRange& r) {
        TOutputRequest q = request;
        q.SilenceBegin = r.SilenceBefore;
        q.SilenceEnd = r.SilenceAfter;
        q.FirstFrame = r.Start;
        q.FrameCount = r.Count;
        return PlanOutput(session_.Model(), session_.Settings(), q).OutputSize <= PreviewImageRoom;
    };
    if (fits(range)) return range;
    TPreviewRange r = range;
    // Only one end of a preview has added silence.
    const bool before = r.SilenceBefore > 0;
    int32_t& silence = before ? r.SilenceBefore : r.SilenceAfter;
    // Zero is part of the search, so -1 means the frames do not fit even without silence, and they
    // are shortened below.
    const int32_t keptSilence = LargestFitting(0, silence, [&](int32_t k) {
        TPreviewRange t = r;
        (before ? t.SilenceBefore : t.SilenceAfter) = k;
        return fits(t);
    });
    if (keptSilence >= 0) {
        silence = keptSilence;
        return r;
    }
    silence = 0;
    const int32_t end = r.Start + r.Count;
    const int32_t kept = LargestFitting(1, r.Count, [&](int32_t c) {
        TPreviewRange t = r;
        t.Count = c;
        // Keeps the end fixed when the trim point is there: Start 100, Count 200 and room for 150
        // frames give Start 150, with the end still at 300.
        if (!r.PointAtStart) t.Start = end - c;
        return fits(t);
    });
    r.Count = kept < 1 ? 0 : kept;
    if (!range.PointAtStart) r.Start = end - r.Count;
    return r;
}

void TPreview::UseExternalPlayer() {
    // The changed copy goes back through SetSettings, so later previews skip the internal player
    // until the setting is turned on again.
    TSettings settings = session_.Settings();
    settings.RadioGroupPreviewMode = false;
    session_.SetSettings(settings);
}

bool TPreview::PlayPreview(const TPreviewRange& range, bool ctrl) {
    const TMessageTable& messages = caller_.Messages();
    if (range.Count <= 0) {
        caller_.Information(messages.String(NoPreview));
        return false;
    }
    const TFileModel& model = session_.Model();
    const bool layer3 = model.FirstHeader.Layer == Layer3;
    const int gainSteps = PreviewGainSteps(session_.Amplification(), layer3, ctrl);
    // The decoder plays Layer I and II as well; only gains are Layer III's.
    if (session_.Settings().RadioGroupPreviewMode) {
        if (PlayInternal(range, gainSteps)) return true;
        if (!caller_.Ask(TQuestion::PreviewFailed, messages.Text(TMessage::PreviewFailed)))
            return false;
        UseExternalPlayer();
    }
    PlayExternal(range, gainSteps);
    return false;
}

bool TPreview::PlayInternal(const TPreviewRange& wanted, int gainSteps) {
    player_.StopPreview();
    const TPreviewRange range = FitToImage(wanted, gainSteps);
    TOutputRequest request = RequestFor(range, gainSteps);
    request.ToMemory = true;
    const TFileModel& model = session_.Model();
    TWriteTarget target = PartTarget(model);
    target.MemoryTarget = std::span<uint8_t>(image_.data() + RIFFHeaderLength, PreviewImageRoom);
    // Cleared before the write, so that if WritePart throws, Image() is empty and does not show a
    // mix of old and new bytes.
    imageLength_ = 0;
    const TWriteResult written = session_.WritePart(request, target);
    const auto length = static_cast<uint32_t>(written.Value);

    const TFrameHeader& first = model.FirstHeader;
    const bool stereo = first.Mode != ModeMono;
    const uint32_t frames =
        static_cast<uint32_t>(range.SilenceBefore + range.Count + range.SilenceAfter);
    // Built after the write, because the header needs the length that only the write tells. It
    // goes into the RIFFHeaderLength bytes left free in front.
    BuildRIFFHeader(image_.data(), stereo, first.SampleRate, length,
                    static_cast<uint32_t>(range.Count), FramesToMs(first, frames));
    imageLength_ = RIFFHeaderLength + length;

    // The device plays what the header describes: the data chunk it points at.
    const uint32_t data = FindRIFFData(image_.data(), static_cast<uint32_t>(imageLength_));
    if (data == 0) AssertionFailed("the memory image has no data chunk");
    const TDecoderFormat format{first.SampleRate, stereo ? 2u : 1u};
    TPcmClip clip;
    try {
        clip = DecodePreviewFrames({image_.data() + data, imageLength_ - data}, format,
                                   caller_.Messages());
    } catch (const TUserError&) {
        // No decoder for the format: the preview cannot play here.
        return false;
    }
    return player_.StartInternalPlayback(clip);
}

void TPreview::PlayExternal(const TPreviewRange& range, int gainSteps) {
    const std::string name =
        PreviewFileName(previewPath_, alternate_, session_.Settings().RadioGroupPreviewPlaysWhat);
    // Flipped before the write, so the next external preview passes the other value even when this
    // write throws.
    alternate_ = !alternate_;
    const TFileModel& model = session_.Model();
    TWriteTarget target = PartTarget(model);
    target.OutputPath = name;
    try {
        // The range is written whole: the size limit of FitToImage belongs to the memory image.
        session_.WritePart(RequestFor(range, gainSteps), target);
    } catch (const TUserError& e) {
        std::vector<TTextRef> parts = e.Parts();
        // An error without parts has only its what() text, which is kept verbatim so that the
        // suffix has something to follow.
        if (parts.empty()) parts.push_back({TText::Verbatim, {e.what()}});
        parts.push_back({TText::PreviewFailedSuffix, {}});
        throw TUserError(std::move(parts));
    }
    if (OpenExternal) OpenExternal(name);
}

} // namespace mivelo
