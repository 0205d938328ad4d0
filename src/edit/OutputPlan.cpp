/*
 * Lays out an output as one run of lengths and offsets, then builds the parts that depend on that
 * layout. PlanOutput adds up the head, the frames and the tail in that order, each offset resting
 * on the lengths before it, and settles how main data borrowed at the start is handled.
 * BuildPlannedSeekFrame must come after it, since it passes the finished sizes and frame counts to
 * the seek frame's builder. LeadInSilence and TailBlocks read the finished plan, and
 * BuildOutputRIFFHeader describes it in the WAV header.
 */
#include "edit/OutputPlan.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Errors.h"
#include "edit/KeptLameTag.h"
#include "edit/OutputTags.h"
#include "edit/SizeEstimate.h"
#include "mpeg/FrameCrc.h"
#include "settings/SettingsModel.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

// False when either block is missing; the order then makes no difference, as the missing one has
// length 0.
bool APEBeforeLyrics3(const TFileModel& model) {
    return model.APETagSize > 0 && model.Lyrics3Size > 0 &&
           model.APETagOffset < model.Lyrics3Offset;
}

uint32_t MainDataOffsetAt(const uint8_t* frame) {
    TFrameHeader h{};
    return DecodeFrameHeader(h, ReadWord(frame)) ? h.MainDataOffset : 0;
}

// Silence before a frame whose main data begins in earlier frames: the
// decoder would take the silence frames' fill for it and play noise. The
// bytes it begins in go into the silence frames' room instead; where the
// source has none of them (or the room is too small), the frame is silenced.
void PlanLeadIn(TOutputPlan& plan, const TFileModel& model) {
    if (model.FirstHeader.Layer != Layer3 || plan.SilenceBegin <= 0 || plan.FrameCount <= 0 ||
        plan.FirstFrame >= model.FrameCount)
        return;
    const TFrameInfo& first = model.Frames[static_cast<size_t>(plan.FirstFrame)];
    if (first.MainDataBegin == 0) return;
    const TFrameHeader& silence = model.SilentFrameHeader;
    // The bytes after header and side information in all leading silence frames. Two frames of 417
    // bytes with main data at 36 have room for 2 * 381 = 762. The inner minimum keeps the unsigned
    // difference from wrapping.
    const uint64_t room = uint64_t(plan.SilenceBegin) *
                          (silence.FrameSize - std::min(silence.MainDataOffset, silence.FrameSize));
    if (!first.ReservoirShort && room >= first.MainDataBegin) {
        plan.LeadInBytes = first.MainDataBegin;
        return;
    }
    // Every frame from the first on whose main data begins before it.
    const int32_t k = plan.FirstFrame;
    // With k = 100, frame 101 reaching back 2 frames starts in 99 and is silenced; frame 102
    // reaching back 2 starts in 100 and ends the search. If frame 100 borrows too, 2 frames are
    // silenced.
    int32_t j = k;
    for (; j < k + plan.FrameCount && j < model.FrameCount; ++j) {
        const TFrameInfo& f = model.Frames[static_cast<size_t>(j)];
        if (f.MainDataBegin == 0 || !(f.ReservoirShort || j - f.ReservoirFrames < k)) break;
    }
    plan.Gain.SilencedFrames = j - k;
}

} // namespace

int32_t CleanStartFrames(const TFileModel& model, int32_t first) {
    if (model.FirstHeader.Layer != Layer3 || first <= 0 || first >= model.FrameCount) return 0;
    const TFrameInfo& f = model.Frames[static_cast<size_t>(first)];
    // Without the bytes in the source there is nothing to carry.
    if (f.MainDataBegin == 0 || f.ReservoirShort) return 0;
    const TFrameHeader& silence = model.SilentFrameHeader;
    const uint32_t room = silence.FrameSize - std::min(silence.MainDataOffset, silence.FrameSize);
    if (room == 0) return 0;
    // Rounded up: 500 borrowed bytes at 381 a frame need (500 + 380) / 381 = 2 frames. PlanLeadIn
    // therefore finds room enough when these frames are added.
    return static_cast<int32_t>((f.MainDataBegin + room - 1) / room);
}

std::vector<uint8_t> LeadInSilence(const TFileModel& model, const uint8_t* view, uint64_t viewSize,
                                   const TOutputPlan& plan) {
    std::vector<uint8_t> borrowed(plan.LeadInBytes);
    // The main data of the frames before the first written one, from the end.
    size_t need = borrowed.size();
    for (int32_t j = plan.FirstFrame - 1; j >= 0 && need > 0; --j) {
        const TFrameInfo& f = model.Frames[static_cast<size_t>(j)];
        if (uint64_t{f.Offset} + f.Size > viewSize) break;
        const uint32_t mdo = std::min(MainDataOffsetAt(view + f.Offset), f.Size);
        // Filled from the back: with 500 bytes needed and 300 in the nearest frame, those go to
        // 200..499, and the frame before supplies the end of its main data for 0..199. Bytes that
        // are not found stay zero.
        const size_t take = std::min<size_t>(need, f.Size - mdo);
        std::memcpy(borrowed.data() + need - take, view + f.Offset + f.Size - take, take);
        need -= take;
    }
    const TFrameHeader& h = model.SilentFrameHeader;
    const uint32_t size = h.FrameSize;
    const uint32_t room = size - std::min(h.MainDataOffset, size);
    if (borrowed.empty() || room == 0) return {};
    // The same rounding as in CleanStartFrames. PlanLeadIn has checked the room, so this does not
    // exceed SilenceBegin and PlainLeadingSilence does not go below 0.
    const size_t frames = (borrowed.size() + room - 1) / room;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames; ++i)
        out.insert(out.end(), model.SilentFrame.begin(), model.SilentFrame.begin() + size);
    // The borrowed bytes end where the last frame's main data ends; each
    // frame's header and side information are skipped over.
    // Each of them points its main_data_begin back at the borrowed bytes in
    // the ones before it: it uses none of them (all part2_3_length are 0),
    // but decoders that keep only what the last frame pointed back at (as
    // mpg123 does) hold the whole run of them that way.
    size_t left = borrowed.size();
    for (size_t i = frames; i-- > 0 && left > 0;) {
        const size_t take = std::min<size_t>(left, room);
        uint8_t* frame = out.data() + i * size;
        std::memcpy(frame + size - take, borrowed.data() + left - take, take);
        // What is left lies in the earlier silence frames, so it is also this frame's
        // main_data_begin. For 500 bytes at 381 a frame, the last takes 381 and points back 119;
        // the first takes 119 and points back 0.
        left -= take;
        uint8_t* side = frame + h.SideInfoOffset;
        // MPEG-1 has 9 bits for main_data_begin: 119 gives 59 in the first byte and 1 in the top
        // bit of the second, whose other 7 bits are kept. The other versions have 8 bits.
        if (h.Version == VersionMpeg1) {
            side[0] = static_cast<uint8_t>(left >> 1);
            side[1] = static_cast<uint8_t>((side[1] & 0x7F) | ((left & 1) << 7));
        } else {
            side[0] = static_cast<uint8_t>(left);
        }
        // Computed after the pointer is written, since the Layer III CRC covers the side
        // information.
        if (h.HasCRC) {
            const uint16_t crc = FrameCRC(h, frame, size);
            std::memcpy(frame + 4, &crc, 2);
        }
    }
    return out;
}

// Asks the same APEBeforeLyrics3 as PlanOutput, so the blocks come in the order of their targets.
// A block that is not carried stays in the array with size 0.
std::array<TTailBlock, 3> TailBlocks(const TFileModel& model, const TOutputPlan& plan) {
    const TTailBlock lyrics3{model.Lyrics3Offset, plan.Lyrics3Length, plan.Lyrics3Target};
    const TTailBlock ape{model.APETagOffset, plan.APELength, plan.APETarget};
    // The appended tag lies after both in the source, found first from the end.
    const TTailBlock appended{model.AppendedID3v2Offset, plan.AppendedID3v2Length,
                              plan.AppendedID3v2Target};
    if (APEBeforeLyrics3(model)) return {ape, lyrics3, appended};
    return {lyrics3, ape, appended};
}

TOutputRequest PlayedPartRequest(const TPlayedPart& part, int32_t rangeLength, int gainSteps,
                                 int tagsEnabled) {
    TOutputRequest r;
    r.WAVOutput = false;
    r.TagsEnabled = tagsEnabled;
    r.WithSeekHeader = false;
    r.WithID3v1 = false;
    r.KeepID3v2 = false;
    r.Cleanup = true;
    r.SilenceBegin = part.SilenceBefore;
    r.SilenceEnd = part.SilenceAfter;
    r.FirstFrame = part.First;
    r.FrameCount = part.Count;
    r.RangeLength = rangeLength;
    r.GainSteps = gainSteps;
    return r;
}

TOutputPlan PlanOutput(const TFileModel& model, const TSettings& settings,
                       const TOutputRequest& request) {
    TOutputPlan plan;
    plan.Request = request;
    TOutputRequest& r = plan.Request;
    // Gains and fades exist for Layer III only.
    if (model.FirstHeader.Layer != Layer3) r.GainSteps = r.FadeInPos = r.FadeOutPos = 0;
    r.TagsEnabled = r.TagsEnabled != 0 ? 1 : 0;
    plan.Cleanup = r.Cleanup;

    const int32_t available = model.FrameCount + (model.LastFrameIncomplete ? 1 : 0);
    // The sum is taken in 64 bits so that a large request cannot wrap past the check. The table
    // must have one entry more than the available frames.
    if (r.FirstFrame < 0 || r.FrameCount < 0 || r.SilenceBegin < 0 || r.SilenceEnd < 0 ||
        int64_t{r.FirstFrame} + r.FrameCount > available ||
        model.Frames.size() < static_cast<size_t>(available) + 1)
        AssertionFailed("the frames to write lie outside the frame table");
    plan.FirstFrame = r.FirstFrame;
    plan.FrameCount = r.FrameCount;
    plan.LastFrame = r.FirstFrame + r.FrameCount - 1;
    plan.IncompleteLast =
        r.FrameCount > 0 && model.LastFrameIncomplete && plan.LastFrame == model.FrameCount;

    // Added to the asked silence before the lengths are worked out, so that offsets, frame counts
    // and the duration include these frames.
    plan.CleanStartFrames = r.CleanStart ? CleanStartFrames(model, r.FirstFrame) : 0;
    plan.SilenceBegin = r.SilenceBegin + plan.CleanStartFrames;
    plan.SilenceEnd = r.SilenceEnd;
    plan.SilentSize = model.SilentFrameHeader.FrameSize;
    plan.OutputFrameCount =
        int64_t{plan.SilenceBegin} + r.SilenceEnd + r.FrameCount - (plan.IncompleteLast ? 1 : 0);
    plan.OutputFrames =
        static_cast<uint32_t>(std::clamp<int64_t>(plan.OutputFrameCount, 0, INT32_MAX));
    plan.TotalFrames = plan.OutputFrames + (plan.IncompleteLast ? 1 : 0);
    plan.DurationMs = FramesToMs(model.FirstHeader, plan.OutputFrames);

    const bool wav = r.WAVOutput && !r.ToMemory;
    plan.ID3v2Length = !r.OwnID3v2.empty()
                           ? (r.ToMemory ? 0 : static_cast<uint32_t>(r.OwnID3v2.size()))
                           : ID3v2OutputLength(static_cast<int32_t>(LeadingID3v2Size(model)),
                                               r.KeepID3v2, r.TagsEnabled, r.ToMemory);
    plan.ID3v2Source = model.ID3v2Offset;
    plan.RIFFListLength = wav ? model.RIFFListLength : 0;
    // An id3 chunk adds its header and, for an odd tag length, one pad byte, as RIFF chunks are
    // aligned to even offsets; the tag itself is counted in ID3v2Length.
    plan.RIFFLength =
        wav ? RIFFHeaderLength + plan.RIFFListLength +
                  (plan.ID3v2Length > 0 ? RIFFChunkHeader + (plan.ID3v2Length & 1) : 0)
            : 0;

    plan.ID3v1Length =
        r.OwnID3v1 ? 128
                   : ID3v1WrittenLength(settings, model.ID3v1Size, r.TagsEnabled, r.WithID3v1);
    plan.WriteID3v1 = plan.ID3v1Length == 128;

    plan.Seek = SeekFrameRule(model, settings, r.WithSeekHeader);
    plan.SeekSize = plan.Seek ? SeekFrameSizeFor(model, settings) : 0;
    plan.HeadLength = uint64_t{plan.RIFFLength} + plan.ID3v2Length + plan.SeekSize +
                      uint64_t(plan.SilenceBegin) * plan.SilentSize;
    // Two frames of 417 bytes at 1000 and 1420 take 834 bytes cleaned up, and 1420 + 417 - 1000 =
    // 837 with the gap between them.
    if (plan.Cleanup) {
        for (int32_t k = plan.FirstFrame; k <= plan.LastFrame; ++k)
            plan.FramesLength += model.Frames[k].Size;
    } else if (plan.FrameCount > 0) {
        // Every written frame but the last carries the bytes up to the next.
        const TFrameInfo& last = model.Frames[plan.LastFrame];
        plan.FramesLength =
            uint64_t{last.Offset} + last.Size - model.Frames[plan.FirstFrame].Offset;
    }
    const uint64_t tail = plan.FramesEnd() + uint64_t(plan.SilenceEnd) * plan.SilentSize;
    const bool apeFirst = APEBeforeLyrics3(model);
    plan.Lyrics3Length = r.ToMemory ? 0 : model.Lyrics3Size;
    plan.APELength = r.ToMemory ? 0 : model.APETagSize;
    // For a tail at 10000, 200 bytes of Lyrics3 and 300 of APE, Lyrics3 goes to 10000 and APE to
    // 10200; in the other order APE goes to 10000 and Lyrics3 to 10300.
    plan.Lyrics3Target = tail + (apeFirst ? plan.APELength : 0);
    plan.APETarget = tail + (apeFirst ? 0 : plan.Lyrics3Length);
    // An appended ID3v2 tag goes with the ID3v2 tag's settings, and before
    // the ID3v1 tag, where readers of either look.
    plan.AppendedID3v2Length =
        r.OwnID3v2.empty() ? ID3v2OutputLength(static_cast<int32_t>(model.AppendedID3v2Size),
                                               r.KeepID3v2, r.TagsEnabled, r.ToMemory)
                           : 0;
    plan.AppendedID3v2Target = tail + plan.Lyrics3Length + plan.APELength;
    plan.ID3v1Target = plan.AppendedID3v2Target + plan.AppendedID3v2Length;
    plan.OutputSize = plan.ID3v1Target + (plan.WriteID3v1 ? plan.ID3v1Length : 0);

    plan.Layout = GainLayout(model.FirstHeader);
    plan.Gain = MakeGainPlan(model.FirstHeader, r.FrameCount, r.RangeLength, r.FadeInPos,
                             r.FadeOutPos, r.GainSteps, settings.ComboBoxFadeDepth);
    // Must follow MakeGainPlan, whose result replaces the whole Gain and would drop
    // SilencedFrames, and precede the test of Gain.Neutral below.
    PlanLeadIn(plan, model);
    plan.GainsApply =
        model.FirstHeader.Layer == Layer3 && plan.Layout.Fields > 0 && !plan.Gain.Neutral();
    return plan;
}

void BuildPlannedSeekFrame(TOutputPlan& plan, const TFileModel& model, const TSettings& settings) {
    plan.SeekChanged = false;
    if (!plan.Seek) return;
    BuildSeekFrame(
        plan.SeekFrame, model, settings,
        {plan.FirstFrame, plan.FrameCount, plan.IncompleteLast, plan.Cleanup, plan.SilenceBegin,
         plan.SilenceEnd, plan.OutputFrames, plan.OutputSize, plan.RIFFLength + plan.ID3v2Length,
         plan.OutputSize - plan.FramesEnd() - uint64_t(plan.SilenceEnd) * plan.SilentSize});
    // HeadLength and the offsets after it were computed from SeekSize, so another size would shift
    // the output against its plan.
    if (plan.SeekFrame.Size() != plan.SeekSize)
        AssertionFailed("the seek frame differs from its planned size");
    // Done before the comparison, so that a changed delay, gain or music length counts as a
    // changed seek frame. The music CRC still has the source's value at this point.
    UpdateKeptLameTag(plan, model, settings);
    if (model.HasVBRHeader)
        plan.SeekChanged = plan.SeekFrame.Size() != model.VBRFrameHeader.FrameSize ||
                           std::memcmp(plan.SeekFrame.Bytes.data(), model.VBRFrame.data(),
                                       std::min(plan.SeekFrame.Size(), MaxFrameSize)) != 0;
}

void BuildOutputRIFFHeader(uint8_t* header, const TFileModel& model, const TOutputPlan& plan) {
    const TFrameHeader& first = model.FirstHeader;
    // Holds for WAV output only: without it RIFFLength is 0 and the difference wraps. What remains
    // as data runs from the seek frame to the end of the output, tail tags included.
    const uint32_t otherChunks = plan.RIFFLength - RIFFHeaderLength + plan.ID3v2Length;
    BuildRIFFHeader(header, first.Mode != ModeMono, first.SampleRate,
                    static_cast<uint32_t>(plan.OutputSize - RIFFHeaderLength - otherChunks),
                    plan.TotalFrames, FramesToMs(first, plan.TotalFrames), otherChunks);
}

} // namespace mivelo
