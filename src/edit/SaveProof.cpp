/*
 * Takes a compact digest of every source frame a save keeps, then reads the written file back and
 * sorts its frames into identical, gain-shifted, silent or other. DigestSource has to run while
 * the source bytes are still mapped; ProveSave needs only that digest and the output's path. Both
 * sides go through the same Digest function, so equal masked hashes mean the frames differ at most
 * in CRC and gains. ProveSave then walks the output in order against the source list and compares
 * the tags. Summary and Report turn the resulting counts into text.
 */
#include "edit/SaveProof.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/ByteOrder.h"
#include "edit/ByteDigest.h"
#include "edit/GainPlan.h"
#include "edit/SeekFrame.h"
#include "edit/Verify.h"
#include "io/MapFile.h"
#include "io/Processors.h"
#include "mpeg/AnalyseFile.h"
#include "mpeg/FrameCrc.h"
#include "mpeg/GlobalGain.h"

namespace mivelo {

namespace {

// Bytes at the frame's start that hold the header, the CRC and the side
// information: masked in a copy, the rest hashed where it lies.
constexpr uint32_t HeadBytes = 48;
// Upper bound on the parts DigestFrames makes, however many processors are usable.
constexpr int64_t MaxDigestThreads = 8;

// Gains and CRC are recorded separately and zeroed in the copy before hashing, so a frame whose
// gain alone was changed keeps its Masked value.
TFrameDigest Digest(const uint8_t* frame, uint32_t size, const TFrameHeader& first) {
    TFrameDigest d;
    d.Size = size;
    uint8_t head[HeadBytes + 2] = {};
    // Layer III side information takes at most 32 bytes, so header, CRC and side information (4 +
    // 2 + 32 = 38) fit the copied part. A shorter frame is copied only as far as it goes.
    const uint32_t n = std::min(size, HeadBytes);
    std::memcpy(head, frame, n);
    // A cleared protection bit in the second header byte means a CRC follows the header. The size
    // test comes first so that bytes 4 and 5 exist.
    d.HasCRC = size >= 6 && (frame[1] & 1) == 0;
    if (d.HasCRC) {
        d.StoredCRC = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
        head[4] = head[5] = 0;
    }
    if (size >= 4) {
        const TGainLayout layout = FrameGainLayout(ReadWord(frame), first);
        // Side information starts at byte 4, or at 6 behind a CRC. HasCRC requires 6 bytes and
        // this branch 4, so n - sideInfo cannot wrap below zero.
        const uint32_t sideInfo = 4u + (d.HasCRC ? 2u : 0u);
        d.GainCount =
            static_cast<uint8_t>(ReadGlobalGains(head + sideInfo, n - sideInfo, layout, d.Gains));
        // Must follow ReadGlobalGains, which takes the values out of the same copy.
        ClearGlobalGains(head + sideInfo, n - sideInfo, layout);
    }
    // The hash of the head is the starting value for the rest, so one number covers the whole
    // frame.
    uint64_t h = DigestBytes(0x243F6A8885A308D3ull, head, n);
    if (size > n) h = DigestBytes(h, frame + n, size - n);
    d.Masked = h;
    return d;
}

// The step every non-zero gain moved by, when they all moved alike.
std::optional<int> StepOf(const TFrameDigest& s, const TFrameDigest& o) {
    if (s.GainCount != o.GainCount) return std::nullopt;
    const auto zero = [](uint8_t g) { return g == 0; };
    if (std::all_of(o.Gains, o.Gains + o.GainCount, zero) &&
        !std::all_of(s.Gains, s.Gains + s.GainCount, zero))
        return SilencedSteps; // a first frame the output cannot give its data
    // Gains 100, 140, 0 that became 102, 142, 0 give step 2. With 254, 200 to 255, 202 the first
    // pair is skipped as clamped and the second still gives 2. If every pair is skipped the result
    // stays empty, and ProveSave counts the frame as Other.
    std::optional<int> step;
    for (int i = 0; i < s.GainCount; ++i) {
        if (s.Gains[i] == 0 || o.Gains[i] == 255 || o.Gains[i] == 0) {
            // A step leaves zero gains at zero, so a zero that became something else is no uniform
            // shift.
            if (s.Gains[i] == 0 && o.Gains[i] != 0) return std::nullopt;
            continue; // unchanged zero, or clamped
        }
        const int d = int{o.Gains[i]} - int{s.Gains[i]};
        if (step && *step != d) return std::nullopt;
        step = d;
    }
    return step;
}

// Sizes alone decide the state, with 0 standing for an absent tag; absent on both sides leaves no
// entry.
void CompareTag(TSaveProof& proof, const char* name, uint32_t before, uint32_t after) {
    if (before == 0 && after == 0) return;
    const TText state = before == 0       ? TText::TagAdded
                        : after == 0      ? TText::TagDropped
                        : before == after ? TText::TagKept
                                          : TText::TagChanged;
    proof.TagChanges.emplace_back(name, state);
    proof.Tags.push_back(FormatText(BuiltInText(state), {name}));
}

// The Xing/Info frame count of the output's seek frame, when it has one.
std::optional<uint32_t> SeekFrameCount(const TFileModel& m) {
    const TFrameHeader& h = m.VBRFrameHeader;
    const uint32_t at = h.SideInfoOffset + SideInfoSize(h.Version, h.Mode);
    // Twelve bytes are read from here: the tag, the flags and the count. Bit 0 of the flags tells
    // whether the count is there at all.
    if (at + 12 > h.FrameSize || at + 12 > m.VBRFrame.size()) return std::nullopt;
    const uint8_t* tag = m.VBRFrame.data() + at;
    if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0) return std::nullopt;
    if ((ReadBigEndian32(tag + 4) & 1) == 0) return std::nullopt;
    return ReadBigEndian32(tag + 8);
}

// The digests of frames first .. end - 1 (each cut to the view), shared out
// over a few threads: the frames are independent and the view is read once.
std::vector<TFrameDigest> DigestFrames(const TScanResult& model, const uint8_t* view,
                                       uint64_t viewSize, int32_t first, int32_t end) {
    std::vector<TFrameDigest> digests;
    const auto limit = static_cast<int32_t>(std::min<size_t>(model.Frames.size(), INT32_MAX));
    end = std::min(end, limit);
    // Clamped before the loop below, which uses end - 1 as an index and would otherwise run below
    // zero.
    first = std::max(first, 0);
    // Frames past the view's end are not digested.
    while (end > first && model.Frames[static_cast<size_t>(end - 1)].Offset >= viewSize) --end;
    if (end <= first) return digests;
    digests.resize(static_cast<size_t>(end - first));
    const auto work = [&](int32_t a, int32_t b) {
        for (int32_t k = a; k < b; ++k) {
            const TFrameInfo& f = model.Frames[static_cast<size_t>(k)];
            // An incomplete last frame is what the file holds of it.
            const auto size =
                static_cast<uint32_t>(std::min<uint64_t>(f.Size, viewSize - f.Offset));
            // Each frame has its own slot, sized beforehand, so the threads write without a lock.
            digests[static_cast<size_t>(k - first)] =
                Digest(view + f.Offset, size, model.FirstHeader);
        }
    };
    constexpr int32_t FramesPerThread = 8192;
    const int32_t count = end - first;
    // Each part gets at least 8192 frames unless there is only one part. With 20000 frames and 4
    // processors, 20000 / 8192 allows 2 parts, frames 0 to 9999 and 10000 to 19999.
    const auto parts = static_cast<int32_t>(
        std::clamp<int64_t>(std::min<int64_t>(UsableProcessors(), MaxDigestThreads), 1,
                            std::max<int32_t>(1, count / FramesPerThread)));
    RunInParts(static_cast<size_t>(parts), [&](size_t t) {
        const auto k = static_cast<int64_t>(t);
        // One part's end is computed exactly as the next part's start, so no frame is skipped or
        // done twice. The 64-bit k keeps count * k from overflowing.
        work(first + static_cast<int32_t>(count * k / parts),
             first + static_cast<int32_t>(count * (k + 1) / parts));
    });
    return digests;
}

} // namespace

TSourceDigest DigestSource(const TFileModel& model, std::span<const uint8_t> view, int32_t first,
                           int32_t last, const TTagRules& tagRules) {
    TSourceDigest d;
    d.First = first;
    d.ID3v2Size = static_cast<int32_t>(LeadingID3v2Size(model));
    d.LeftOutFrames = model.LeftOut.Frames;
    d.LeftOutMicroseconds = model.LeftOut.Microseconds;
    d.ID3v1Size = model.ID3v1Size;
    d.RIFFListSize = model.RIFFListLength;
    d.APESize = model.APETagSize;
    d.Lyrics3Size = model.Lyrics3Size;
    d.LameTag = KeptFrameHasLameTag(model);
    // last is inclusive here, while DigestFrames takes an exclusive end.
    d.Frames = DigestFrames(model, view.data(), view.size(), first, last + 1);
    d.FoundTags = FindProofTags(view);
    d.TagRules = tagRules;
    return d;
}

TSaveProof ProveSave(const TSourceDigest& source, const std::string& outputPath, TCaller& caller) {
    TFileModel out;
    out.Path = outputPath;
    const TMappedFile view = MapFile(outputPath, false, &out.FileTime, caller.Messages());
    out.FileSize = view.Size();
    AnalyseFile(out, view.Data(), view.Size(), TAnalysisOptions{}, caller);

    TSaveProof p;
    // FrameCount leaves out an incomplete last frame, which is still digested and paired.
    const int32_t count = out.FrameCount + (out.LastFrameIncomplete ? 1 : 0);
    // Index of the source frame expected next; it only moves forward.
    size_t next = 0;
    const std::vector<TFrameDigest> written = DigestFrames(out, view.Data(), view.Size(), 0, count);
    for (size_t i = 0; i < written.size(); ++i) {
        const TFrameInfo& f = out.Frames[i];
        const uint8_t* bytes = view.Data() + f.Offset;
        const uint32_t size = std::min(f.Size, view.Size() - f.Offset);
        ++p.Frames;
        const TFrameDigest& o = written[i];
        const auto matches = [&](size_t k) {
            return k < source.Frames.size() && source.Frames[k].Masked == o.Masked &&
                   source.Frames[k].Size == o.Size;
        };
        if (!matches(next)) {
            // Source A B C and output A C: at C, B does not match but the frame after it does. B
            // counts as Other, next moves to C, and C is paired normally below.
            if (matches(next + 1)) {
                ++p.Other; // a kept frame is missing
                ++next;
            } else if (IsSilenceFrame(bytes, size) && (next == 0 || next == source.Frames.size())) {
                ++p.Silence; // before the first kept frame or after the last
                // next stays put, since added silence uses up no source frame.
                continue;
            } else {
                ++p.Other; // a frame in place of the one expected
                if (next < source.Frames.size()) ++next;
                continue;
            }
        }
        const TFrameDigest& s = source.Frames[next++];
        const bool sameGains = std::equal(s.Gains, s.Gains + s.GainCount, o.Gains);
        // Masked leaves out just the CRC and the gains, so with those equal too the whole frame is
        // unchanged, as far as the hash can tell.
        if (sameGains && s.StoredCRC == o.StoredCRC) {
            ++p.Identical;
            continue;
        }
        // A frame that differs only in its CRC gets step 0; it must still pass the CRC check and
        // then counts among the gain-shifted.
        const auto step = sameGains ? std::optional<int>(0) : StepOf(s, o);
        TFrameHeader h;
        // The order matters: DecodeFrameHeader fills h before FrameCRC uses it.
        const bool crcTrue = !o.HasCRC || !DecodeFrameHeader(h, ReadWord(bytes)) ||
                             FrameCRC(h, bytes, size) == StoredCRC(bytes);
        if (!step || !crcTrue) {
            ++p.Other;
            continue;
        }
        // SilencedSteps is a marker, not a real step, and has to leave here before it could enter
        // Steps.
        if (*step == SilencedSteps) {
            ++p.Silence;
            continue;
        }
        // Tested before Steps is updated, and only from the second shifted frame on, as Steps is
        // still 0 at the first. Steps +2 then -4 set StepsVary and leave Steps at -4, the larger
        // in magnitude.
        if (p.GainShifted > 0 && *step != p.Steps) p.StepsVary = true;
        if (std::abs(*step) > std::abs(p.Steps)) p.Steps = *step;
        ++p.GainShifted;
    }
    // next never passes the end of the source list, so the subtraction cannot wrap.
    p.Other += static_cast<int32_t>(source.Frames.size() - next); // kept frames not found

    p.Lacking = source.LeftOutFrames;
    p.LackingMicroseconds = source.LeftOutMicroseconds;
    p.SeekFrame = out.HasVBRHeader;
    p.GaplessLost = source.LameTag && !KeptFrameHasLameTag(out);
    // For 1000 complete frames a stored count of 1000 or 1001 passes. Without a readable count
    // SeekFrameTrue keeps its default of true, so a missing count does not spoil Lossless.
    if (const auto n = SeekFrameCount(out))
        p.SeekFrameTrue = *n == static_cast<uint32_t>(out.FrameCount) ||
                          *n == static_cast<uint32_t>(out.FrameCount) + 1;
    CompareTag(p, "ID3v2", static_cast<uint32_t>(std::max(source.ID3v2Size, 0)),
               LeadingID3v2Size(out));
    CompareTag(p, "RIFF LIST", source.RIFFListSize, out.RIFFListLength);
    CompareTag(p, "APE", source.APESize, out.APETagSize);
    CompareTag(p, "Lyrics3", source.Lyrics3Size, out.Lyrics3Size);
    CompareTag(p, "ID3v1", source.ID3v1Size, out.ID3v1Size);
    p.TagsLost = LostTags(source.FoundTags,
                          FindProofTags(std::span<const uint8_t>(view.Data(), view.Size())),
                          source.TagRules);
    return p;
}

std::string TSaveProof::Summary() const {
    return Summary(TMessageTable());
}

std::string TSaveProof::Report() const {
    return Report(TMessageTable());
}

std::string TSaveProof::Summary(const TMessageTable& m) const {
    using enum TText;
    std::string s = m.Get(Lossless() ? ProofLossless : ProofNotLossless);
    s += m.Format(ProofIdentical, {std::to_string(Identical)});
    // to_string writes a minus sign but no plus, hence the prefix for positive steps.
    if (GainShifted > 0) {
        // Appended piece by piece: GCC 12's optimiser warns (falsely) about
        // a literal joined to a temporary string.
        std::string steps = Steps > 0 ? "+" : "";
        steps += std::to_string(Steps);
        if (StepsVary) steps += m.Get(ProofStepsVary);
        s += m.Format(ProofGainShifted, {std::to_string(GainShifted), steps});
    }
    if (Silence > 0) s += m.Format(ProofSilence, {std::to_string(Silence)});
    if (Other > 0) s += m.Format(ProofOther, {std::to_string(Other)});
    if (Lacking > 0) {
        char seconds[32];
        // 2500000 microseconds become "2.50"; even the largest 64-bit value needs only 17
        // characters.
        std::snprintf(seconds, sizeof seconds, "%.2f", LackingMicroseconds / 1e6);
        s += m.Format(ProofLacking, {std::to_string(Lacking), seconds});
    }
    if (GaplessLost) s += m.Get(ProofGaplessLost);
    for (const TTagLoss& t : TagsLost)
        s += m.Format(t.Changed ? ProofTagChanged : ProofTagLacking,
                      {t.Name, std::to_string(t.Size)});
    return s;
}

std::string TSaveProof::Report(const TMessageTable& m) const {
    using enum TText;
    std::string r = Summary(m) + "\n\n";
    // Unlike Summary, the lines from here on also show counts of zero.
    r += m.Format(ProofFrames, {std::to_string(Frames)}) + "\n";
    r += m.Format(ProofIdenticalLine, {std::to_string(Identical)}) + "\n";
    r += m.Format(ProofGainLine, {std::to_string(GainShifted)});
    if (GainShifted > 0)
        r += m.Format(StepsVary ? ProofStepsMost : ProofSteps, {std::to_string(Steps)});
    r += '\n';
    r += m.Format(ProofSilenceLine, {std::to_string(Silence)}) + "\n";
    r += m.Format(ProofOtherLine, {std::to_string(Other)}) + "\n";
    r += m.Format(ProofSeekFrame, {SeekFrame ? m.Get(SeekFrameTrue ? ProofSeekTrue : ProofSeekWrong)
                                             : m.Get(ProofNone)}) +
         "\n";
    r += m.Get(ProofTags);
    if (TagChanges.empty()) (r += ' ') += m.Get(ProofNone);
    // Formatted anew from the states, because the strings in Tags are already fixed in the
    // built-in texts and would ignore m.
    for (const auto& [name, state] : TagChanges) (r += ' ') += m.Format(state, {name});
    return r + "\n";
}

} // namespace mivelo
