#include "edit/Verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "edit/GainPlan.h"
#include "edit/KeptLameTag.h"
#include "io/MapFile.h"
#include "mpeg/AnalyseFile.h"
#include "mpeg/FrameCrc.h"
#include "mpeg/GlobalGain.h"
#include "mpeg/LameTag.h"
#include "mpeg/ValidFrames.h"

namespace mivelo {

namespace {

struct TOpened {
    TMappedFile View;
    TFileModel Model;
};

TOpened Open(const std::string& path, TCaller& caller) {
    TOpened o;
    o.Model.Path = path;
    o.View = MapFile(path, false, &o.Model.FileTime, caller.Messages());
    o.Model.FileSize = o.View.Size();
    AnalyseFile(o.Model, o.View.Data(), o.View.Size(), TAnalysisOptions{}, caller);
    return o;
}

// One audio frame of a file as the comparison sees it.
struct TFrame {
    const uint8_t* Bytes = nullptr;
    uint32_t Size = 0;
    TFrameHeader Header{};
    bool Decoded = false;
};

// The frames of the table, an incomplete last one included, each cut to the file.
std::vector<TFrame> FramesOf(const TOpened& o) {
    const TFileModel& m = o.Model;
    const int32_t count = m.FrameCount + (m.LastFrameIncomplete ? 1 : 0);
    std::vector<TFrame> frames;
    frames.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t k = 0; k < count && static_cast<size_t>(k) < m.Frames.size(); ++k) {
        const TFrameInfo& info = m.Frames[static_cast<size_t>(k)];
        if (info.Offset >= o.View.Size()) break;
        TFrame f;
        f.Bytes = o.View.Data() + info.Offset;
        f.Size = std::min(info.Size, o.View.Size() - info.Offset);
        f.Decoded = f.Size >= 4 && DecodeFrameHeader(f.Header, ReadWord(f.Bytes));
        frames.push_back(f);
    }
    return frames;
}

bool HasCRC(const TFrame& f) {
    return f.Size >= 6 && (f.Bytes[1] & 1) == 0;
}

// The global_gain fields of a Layer III frame by its own header.
struct TGainFields {
    TGainLayout Layout;
    uint32_t SideInfo = 0;
};
TGainFields GainFieldsOf(const TFrame& f) {
    if (!f.Decoded || f.Header.Layer != Layer3) return {};
    return {GainLayout(f.Header), 4u + (HasCRC(f) ? 2u : 0u)};
}

// The frame's bytes with its CRC and global_gain fields zeroed: equal for a
// source frame and its gain-shifted copy.
void Masked(const TFrame& f, std::vector<uint8_t>& out) {
    out.assign(f.Bytes, f.Bytes + f.Size);
    if (HasCRC(f)) out[4] = out[5] = 0;
    const TGainFields g = GainFieldsOf(f);
    ClearGlobalGains(out.data() + g.SideInfo, f.Size - g.SideInfo, g.Layout);
}

uint64_t Hash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h ^ bytes.size();
}

bool CRCCorrect(const TFrame& f) {
    return !HasCRC(f) || !f.Decoded || FrameCRC(f.Header, f.Bytes, f.Size) == StoredCRC(f.Bytes);
}

bool IsSilent(const TFrame& f) {
    return IsSilenceFrame(f.Bytes, f.Size);
}

// The step every changed gain was shifted by; nullopt when the frames differ
// otherwise (uneven steps, a zero gain changed, a CRC made wrong).
std::optional<int> GainSteps(const TFrame& source, const TFrame& out) {
    const TGainFields g = GainFieldsOf(source);
    // The frames are alike but for gains and CRC, and so of one size.
    uint8_t before[MaxGainFields], after[MaxGainFields];
    const uint32_t available = source.Size - g.SideInfo;
    const int fields = ReadGlobalGains(source.Bytes + g.SideInfo, available, g.Layout, before);
    ReadGlobalGains(out.Bytes + g.SideInfo, available, g.Layout, after);
    std::optional<int> steps;
    // A frame whose main data begins in bytes the output cannot give it is
    // silenced: every gain 0.
    const bool silenced = std::all_of(after, after + fields, [](uint8_t g) { return g == 0; }) &&
                          std::any_of(before, before + fields, [](uint8_t g) { return g != 0; });
    if (silenced) steps = SilencedSteps;
    for (int i = 0; !silenced && i < fields; ++i) {
        const int a = before[i], b = after[i];
        if (a == 0 || b == 0 || b == 255) {
            if (a == 0 && b != 0) return std::nullopt;
            continue; // unchanged zero, or clamped
        }
        if (steps && *steps != b - a) return std::nullopt;
        steps = b - a;
    }
    if (!steps) return std::nullopt;
    // A correct CRC stays correct; a wrong one is kept as it was.
    const bool kept = HasCRC(out) && std::memcmp(source.Bytes + 4, out.Bytes + 4, 2) == 0;
    if (!CRCCorrect(out) && !(kept && !CRCCorrect(source))) return std::nullopt;
    return steps;
}

void AddToRuns(TVerifyReport& r, TFrameMatch match, int32_t outIndex, int32_t sourceIndex,
               int steps) {
    if (!r.Runs.empty()) {
        TFrameRun& last = r.Runs.back();
        const bool paired = match == TFrameMatch::Identical || match == TFrameMatch::GainShifted;
        if (last.Match == match && last.Steps == steps &&
            last.OutputFirst + last.Count == outIndex &&
            (!paired || last.SourceFirst + last.Count == sourceIndex)) {
            ++last.Count;
            return;
        }
    }
    r.Runs.push_back({match, outIndex, sourceIndex, 1, steps});
}

void PairFrames(TVerifyReport& r, const std::vector<TFrame>& source,
                const std::vector<TFrame>& output) {
    std::unordered_map<uint64_t, std::vector<int32_t>> byContent;
    std::vector<uint8_t> masked, other;
    for (size_t j = 0; j < source.size(); ++j) {
        Masked(source[j], masked);
        byContent[Hash(masked)].push_back(static_cast<int32_t>(j));
    }
    int32_t next = 0;
    int32_t lastPaired = -1;
    bool reordered = false;
    for (size_t i = 0; i < output.size(); ++i) {
        const TFrame& out = output[i];
        const auto outIndex = static_cast<int32_t>(i);
        Masked(out, masked);
        const auto found = byContent.find(Hash(masked));
        int32_t j = -1;
        if (found != byContent.end()) {
            const auto& c = found->second;
            const auto at = std::lower_bound(c.begin(), c.end(), next);
            // Silence the output adds is not a silent frame of the source
            // somewhere else.
            if (at != c.end() && *at == next)
                j = next;
            else if (!IsSilent(out))
                j = at != c.end() ? *at : c.front();
        }
        if (j >= 0) {
            Masked(source[static_cast<size_t>(j)], other);
            if (other != masked) j = -1;
        }
        if (j < 0) {
            const TFrameMatch m = IsSilent(out) ? TFrameMatch::Silence : TFrameMatch::Other;
            (m == TFrameMatch::Silence ? r.Silence : r.Other)++;
            AddToRuns(r, m, outIndex, -1, 0);
            continue;
        }
        const TFrame& src = source[static_cast<size_t>(j)];
        if (j <= lastPaired) reordered = true;
        lastPaired = j;
        next = j + 1;
        if (std::memcmp(src.Bytes, out.Bytes, out.Size) == 0) {
            ++r.Identical;
            AddToRuns(r, TFrameMatch::Identical, outIndex, j, 0);
        } else if (const auto steps = GainSteps(src, out)) {
            ++r.GainShifted;
            AddToRuns(r, TFrameMatch::GainShifted, outIndex, j, *steps);
        } else {
            ++r.Other;
            AddToRuns(r, TFrameMatch::Other, outIndex, -1, 0);
        }
    }
    if (r.Other > 0)
        r.Problems.push_back(std::to_string(r.Other) +
                             " output frames are neither source frames, gain-shifted source "
                             "frames nor silence");
    if (reordered) r.Problems.push_back("source frames repeated or out of order");
}

bool SameBytes(const TFrame& a, const TFrame& b) {
    return a.Size == b.Size && std::memcmp(a.Bytes, b.Bytes, a.Size) == 0;
}

// A silent output frame pairs only with the source frame right after the last
// paired one, so that added silence is not taken for a silent frame of the
// source elsewhere. Silent frames kept after a cut (a stream that starts
// quiet) then read as added; where the frames before the next paired run are
// those same bytes, and no earlier pairing holds them, they are kept frames.
void PairKeptSilence(TVerifyReport& r, const std::vector<TFrame>& source,
                     const std::vector<TFrame>& output) {
    std::vector<TFrameRun> runs;
    int32_t pairedEnd = 0; // the source frame after the last paired one
    for (size_t i = 0; i < r.Runs.size(); ++i) {
        TFrameRun run = r.Runs[i];
        const TFrameRun* next = i + 1 < r.Runs.size() ? &r.Runs[i + 1] : nullptr;
        if (run.Match == TFrameMatch::Silence && next && next->SourceFirst >= 0 &&
            next->OutputFirst == run.OutputFirst + run.Count) {
            // The longest tail of the run that is the source's frames just
            // before the next run.
            int32_t kept = 0;
            while (kept < run.Count && next->SourceFirst - kept - 1 >= pairedEnd &&
                   SameBytes(output[static_cast<size_t>(run.OutputFirst + run.Count - kept - 1)],
                             source[static_cast<size_t>(next->SourceFirst - kept - 1)]))
                ++kept;
            if (kept > 0) {
                r.Silence -= kept;
                r.Identical += kept;
                if (kept < run.Count)
                    runs.push_back({run.Match, run.OutputFirst, -1, run.Count - kept, 0});
                run = {TFrameMatch::Identical, run.OutputFirst + run.Count - kept,
                       next->SourceFirst - kept, kept, 0};
            }
        }
        if (run.SourceFirst >= 0) pairedEnd = run.SourceFirst + run.Count;
        runs.push_back(run);
    }
    r.Runs = std::move(runs);
}

// Frames alike in every byte (a run of digital silence) pair with the first
// of them, which can leave a gap in the source behind a run that the frames
// after it would close: the same output read as a cut at the start instead of
// a frame lost in between. Each run of identical frames slides up to the run
// after it where the bytes allow.
void CloseGapsBetweenRuns(TVerifyReport& r, const std::vector<TFrame>& source,
                          const std::vector<TFrame>& output) {
    for (size_t i = r.Runs.size(); i-- > 1;) {
        TFrameRun& run = r.Runs[i - 1];
        const TFrameRun& next = r.Runs[i];
        if (run.Match != TFrameMatch::Identical || run.SourceFirst < 0 || next.SourceFirst < 0 ||
            next.OutputFirst != run.OutputFirst + run.Count)
            continue;
        const int32_t target = next.SourceFirst - run.Count;
        if (target <= run.SourceFirst) continue;
        bool alike = true;
        for (int32_t k = 0; alike && k < run.Count; ++k)
            alike = SameBytes(output[static_cast<size_t>(run.OutputFirst + k)],
                              source[static_cast<size_t>(target + k)]);
        if (alike) run.SourceFirst = target;
    }
    // Runs that now follow on in both files are one.
    std::vector<TFrameRun> merged;
    for (const TFrameRun& run : r.Runs) {
        if (!merged.empty()) {
            TFrameRun& last = merged.back();
            if (last.Match == run.Match && last.Steps == run.Steps && last.SourceFirst >= 0 &&
                run.SourceFirst == last.SourceFirst + last.Count &&
                run.OutputFirst == last.OutputFirst + last.Count) {
                last.Count += run.Count;
                continue;
            }
        }
        merged.push_back(run);
    }
    r.Runs = std::move(merged);
}

// Where a file's seek frame lies: just before its first audio frame.
std::optional<uint32_t> SeekFrameAt(const TOpened& o) {
    const TFileModel& m = o.Model;
    if (!m.HasVBRHeader || m.FrameCount <= 0) return std::nullopt;
    const uint32_t size = m.VBRFrameHeader.FrameSize;
    const uint32_t first = m.Frames[0].Offset;
    if (first < size) return std::nullopt;
    const uint32_t at = first - size;
    const uint8_t* p = o.View.Data() + at;
    if ((ReadWord(p) | 0x100u) != (m.VBRFrameHeader.Header | 0x100u)) return std::nullopt;
    return at;
}

// The raw bytes of the seek frame (the scanner's copy when it cannot be found).
std::vector<uint8_t> SeekBytes(const TOpened& o, std::optional<uint32_t> at) {
    const TFileModel& m = o.Model;
    const uint32_t size = std::min(m.VBRFrameHeader.FrameSize, MaxFrameSize);
    if (at && uint64_t{*at} + size <= o.View.Size())
        return {o.View.Data() + *at, o.View.Data() + *at + size};
    return {m.VBRFrame.begin(), m.VBRFrame.begin() + size};
}

std::optional<TLameTag> LameOf(const std::vector<uint8_t>& frame, const TFrameHeader& h) {
    const auto size = static_cast<uint32_t>(frame.size());
    // Behind a CRC some encoders start the fields two bytes later.
    for (const uint32_t xingAt : {h.MainDataOffset, h.MainDataOffset + 2})
        if (auto tag = ReadLameTag(frame.data(), size, xingAt)) return tag;
    return std::nullopt;
}

uint32_t XingAt(const std::vector<uint8_t>& frame, const TFrameHeader& h) {
    const uint32_t p = h.MainDataOffset;
    for (const uint32_t at : {p, p + 2})
        if (at + 8 <= frame.size() &&
            (std::memcmp(&frame[at], "Xing", 4) == 0 || std::memcmp(&frame[at], "Info", 4) == 0))
            return at;
    return p;
}

// Entry i of a seek table: the position of the frame at i percent, in 256ths.
// Encoders differ in the frame they take for i percent (by one), in counting
// from the seek frame over the byte count or the whole file, or from the
// first audio frame over the audio alone; a table describes the output when
// every entry is within two 256ths of one of these readings.
bool TableDescribes(const uint8_t* table, const std::vector<TFrame>& frames, const uint8_t* file,
                    uint64_t seekStart, uint32_t seekSize, uint64_t audioEnd,
                    std::initializer_list<uint64_t> divisors) {
    const auto n = static_cast<uint64_t>(frames.size());
    const auto position = [&](uint64_t j) {
        return j < n ? static_cast<uint64_t>(frames[j].Bytes - file) - seekStart
                     : audioEnd - seekStart;
    };
    const auto near = [](uint8_t entry, uint64_t pos, uint64_t divisor) {
        if (divisor == 0) return false;
        const auto expected = std::min<int64_t>(static_cast<int64_t>(pos * 256 / divisor), 255);
        return std::abs(int64_t{entry} - expected) <= 2;
    };
    const uint64_t audio =
        audioEnd - seekStart - std::min<uint64_t>(seekSize, audioEnd - seekStart);
    for (uint32_t i = 0; i < 100; ++i) {
        const uint64_t j = (uint64_t{i} * n + 99) / 100;
        bool any = false;
        for (uint64_t k = j > 0 ? j - 1 : 0; !any && k <= j + 1 && k <= n; ++k) {
            const uint64_t pos = position(k);
            for (const uint64_t d : divisors) any = any || near(table[i], pos, d);
            any = any || (pos >= seekSize && near(table[i], pos - seekSize, audio));
        }
        if (!any) return false;
    }
    return true;
}

struct TSilentLead {
    int32_t Frames = 0;  // output frames in front that decode to silence
    int32_t Source = -1; // the source frame the first one after them is
};

TSilentLead SilentLead(const TVerifyReport& r, const std::vector<TFrame>& frames) {
    TSilentLead lead;
    while (static_cast<size_t>(lead.Frames) < frames.size() &&
           IsSilent(frames[static_cast<size_t>(lead.Frames)]))
        ++lead.Frames;
    for (const TFrameRun& run : r.Runs)
        if (run.OutputFirst <= lead.Frames && lead.Frames < run.OutputFirst + run.Count) {
            if (run.SourceFirst >= 0)
                lead.Source = run.SourceFirst + (lead.Frames - run.OutputFirst);
            break;
        }
    return lead;
}

void CheckSeekFrame(TVerifyReport& r, const TOpened& src, const TOpened& out,
                    const std::vector<TFrame>& frames) {
    TSeekCheck& s = r.Seek;
    s.SourceHas = src.Model.HasVBRHeader;
    s.Present = out.Model.HasVBRHeader;
    const auto sourceLame = s.SourceHas
                                ? LameOf(SeekBytes(src, SeekFrameAt(src)), src.Model.VBRFrameHeader)
                                : std::nullopt;
    s.SourceLame = sourceLame.has_value();
    if (!s.Present) return;
    const TFrameHeader& h = out.Model.VBRFrameHeader;
    const auto at = SeekFrameAt(out);
    const std::vector<uint8_t> frame = SeekBytes(out, at);
    const uint32_t x = XingAt(frame, h);
    if (x + 8 > frame.size()) return;
    s.Tag.assign(reinterpret_cast<const char*>(&frame[x]), 4);
    const uint32_t flags = ReadBigEndian32(&frame[x + 4]);
    uint32_t p = x + 8;
    const uint32_t seekStart = at.value_or(0);
    const uint64_t audioEnd =
        frames.empty()
            ? seekStart + frame.size()
            : static_cast<uint64_t>(frames.back().Bytes - out.View.Data()) + frames.back().Size;
    const uint32_t fileSize = out.View.Size();
    const auto n = static_cast<uint32_t>(frames.size());
    if ((flags & 1) && p + 4 <= frame.size()) {
        s.HasFrameCount = true;
        s.FrameCount = ReadBigEndian32(&frame[p]);
        s.FrameCountTrue =
            s.FrameCount == static_cast<uint32_t>(out.Model.FrameCount) || s.FrameCount == n;
        p += 4;
    }
    if ((flags & 2) && p + 4 <= frame.size()) {
        s.HasByteCount = true;
        s.ByteCount = ReadBigEndian32(&frame[p]);
        const uint64_t id3v2 = LeadingID3v2Size(out.Model);
        s.ByteCountTrue = s.ByteCount == fileSize || s.ByteCount == fileSize - id3v2 ||
                          s.ByteCount == fileSize - seekStart ||
                          s.ByteCount == audioEnd - seekStart;
        p += 4;
    }
    if ((flags & 4) && p + 100 <= frame.size()) {
        s.HasTable = true;
        s.TableTrue =
            n > 0 && s.HasByteCount && s.ByteCount > 0 &&
            TableDescribes(&frame[p], frames, out.View.Data(), seekStart,
                           static_cast<uint32_t>(frame.size()), audioEnd, {s.ByteCount, fileSize});
    }
    if (const auto lame = LameOf(frame, h)) {
        s.HasLame = true;
        s.Encoder = lame->Encoder;
        s.LameCRCTrue = lame->TagCRCValid;
        s.Delay = lame->Delay;
        s.Padding = lame->Padding;
        const uint64_t musicStart = seekStart + frame.size();
        s.MusicLengthTrue = lame->MusicLength == audioEnd - seekStart;
        s.MusicCRCTrue = audioEnd >= musicStart &&
                         lame->MusicCRC == LameCRC(out.View.Data() + musicStart,
                                                   static_cast<size_t>(audioEnd - musicStart));
    }
    s.Kept = s.SourceHas && (h.Header | 0x100u) == (src.Model.VBRFrameHeader.Header | 0x100u) &&
             (sourceLame.has_value() == s.HasLame) &&
             (!s.HasLame || sourceLame->Encoder == s.Encoder);

    // The gapless counts a kept tag must hold after the cuts the pairing shows.
    int32_t firstSource = -1, lastSource = -1;
    for (const TFrameRun& run : r.Runs) {
        if (run.SourceFirst < 0) continue;
        if (firstSource < 0) firstSource = run.SourceFirst;
        lastSource = run.SourceFirst + run.Count - 1;
    }
    if (sourceLame && s.HasLame && firstSource >= 0) {
        const uint32_t spf =
            SamplesPerFrame[out.Model.FirstHeader.Version & 3][out.Model.FirstHeader.Layer & 3];
        s.HasExpectedGapless = true;
        s.ExpectedDelay = DelayAfterCut(sourceLame->Delay, firstSource, spf);
        // Silence added before a cut start that the delay also covers (a
        // clean start): gapless players begin on the same sample.
        const int32_t lead = !r.Runs.empty() && r.Runs.front().Match == TFrameMatch::Silence
                                 ? r.Runs.front().Count
                                 : 0;
        const int32_t skipped =
            std::min<int32_t>(s.ExpectedDelay + lead * static_cast<int32_t>(spf), LameDelayMax);
        if (firstSource > 0 && lead > 0 && s.Delay == skipped) s.ExpectedDelay = skipped;
        // The silence frames of a clean start, borrowed bytes and all, can be
        // the cut frames themselves but for their gains when those held
        // digital silence (LAME's fill): then they pair with them as
        // silenced. They decode to silence either way, so the delay may also
        // skip every silent frame in front of the first sounding one.
        if (const auto quiet = SilentLead(r, frames); quiet.Frames > 0 && quiet.Source > 0) {
            const int32_t skippedQuiet =
                std::min<int32_t>(DelayAfterCut(sourceLame->Delay, quiet.Source, spf) +
                                      quiet.Frames * static_cast<int32_t>(spf),
                                  LameDelayMax);
            if (s.Delay == skippedQuiet) s.ExpectedDelay = skippedQuiet;
        }
        s.ExpectedPadding =
            PaddingAfterCut(sourceLame->Padding, EncodedFrames(src.Model) - 1 - lastSource, spf);
    }

    if (s.HasFrameCount && !s.FrameCountTrue)
        r.Problems.push_back("the seek frame counts " + std::to_string(s.FrameCount) +
                             " frames, the output has " + std::to_string(out.Model.FrameCount));
    if (s.HasByteCount && !s.ByteCountTrue)
        r.Problems.push_back("the seek frame's byte count " + std::to_string(s.ByteCount) +
                             " does not describe the output");
    if (s.HasTable && !s.TableTrue)
        r.Problems.push_back("the seek table does not describe the output");
    if (s.HasLame && !s.LameCRCTrue) r.Problems.push_back("the LAME tag's CRC is wrong");
    if (s.HasLame && !s.MusicLengthTrue)
        r.Problems.push_back("the LAME tag's music length does not describe the output");
    if (s.HasLame && !s.MusicCRCTrue)
        r.Problems.push_back("the LAME tag's music CRC does not describe the output");
    if (s.Kept && s.HasExpectedGapless &&
        (s.Delay != s.ExpectedDelay || s.Padding != s.ExpectedPadding))
        r.Problems.push_back("the kept LAME tag's encoder delay and padding are " +
                             std::to_string(s.Delay) + " and " + std::to_string(s.Padding) +
                             ", the cuts make them " + std::to_string(s.ExpectedDelay) + " and " +
                             std::to_string(s.ExpectedPadding));
}

// Layer I: 4 bits for each of 32 subbands and 2 channels; Layer II fewer.
constexpr uint32_t LowerLayerAllocationBytes = 32;

uint64_t FrameMicroseconds(const TFrame& f) {
    if (!f.Decoded || f.Header.SampleRate == 0) return 0;
    return uint64_t{SamplesPerFrame[f.Header.Version & 3][f.Header.Layer & 3]} * 1000000 /
           f.Header.SampleRate;
}

std::string SecondsText(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(microseconds) / 1e6);
    return text;
}

uint64_t RawHash(const uint8_t* p, uint32_t n) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h ^ n;
}

// What the output lacks of the source: frames of the source's table between
// the first and the last it pairs (a cut takes frames from the ends only),
// and valid frames a walk of the source finds outside its table (no cut can
// have asked for those) that the output does not hold byte for byte.
void CheckLacking(TVerifyReport& r, const TOpened& src, const std::vector<TFrame>& source,
                  const TOpened& out, const std::vector<TFrame>& output) {
    std::vector<bool> paired(source.size());
    int32_t first = -1, last = -1;
    for (const TFrameRun& run : r.Runs) {
        if (run.SourceFirst < 0) continue;
        for (int32_t j = run.SourceFirst; j < run.SourceFirst + run.Count; ++j)
            if (j >= 0 && static_cast<size_t>(j) < paired.size())
                paired[static_cast<size_t>(j)] = true;
        if (first < 0 || run.SourceFirst < first) first = run.SourceFirst;
        last = std::max(last, run.SourceFirst + run.Count - 1);
    }
    for (int32_t j = first; first >= 0 && j <= last; ++j) {
        if (paired[static_cast<size_t>(j)]) continue;
        int32_t end = j;
        uint64_t us = 0;
        while (end <= last && !paired[static_cast<size_t>(end)])
            us += FrameMicroseconds(source[static_cast<size_t>(end++)]);
        r.LackingFrames += end - j;
        r.LackingMicroseconds += us;
        r.Problems.push_back("source frames " + std::to_string(j) + "\u2013" +
                             std::to_string(end - 1) + " (" + SecondsText(us) +
                             " s) not in the output");
        j = end;
    }

    const TFileModel& m = src.Model;
    const uint32_t size = src.View.Size();
    const uint32_t start =
        std::min(m.RIFFHeaderSize + (m.ID3v2InRIFFChunk ? 0 : LeadingID3v2Size(m)), size);
    const uint32_t id3v1End = ID3v1End(m, size);
    uint32_t end = id3v1End - std::min(m.ID3v1Size, id3v1End);
    if (m.APETagSize > 0) end = std::min(end, m.APETagOffset);
    if (m.Lyrics3Size > 0) end = std::min(end, m.Lyrics3Offset);
    if (m.RIFFDataEnd > 0) end = std::min(end, m.RIFFDataEnd);
    if (end <= start) return;
    std::unordered_map<uint32_t, bool> inTable;
    for (const TFrame& f : source) inTable[static_cast<uint32_t>(f.Bytes - src.View.Data())] = true;
    std::unordered_map<uint64_t, bool> written;
    for (const TFrame& f : output) written[RawHash(f.Bytes, f.Size)] = true;
    // The output's own frames outside its table count as held too.
    for (const TValidFrame& f : FindValidFrames(out.View.Data(), out.View.Size(), 0))
        written[RawHash(out.View.Data() + f.Offset, f.Size)] = true;
    std::vector<TValidFrame> lost, group;
    // Only runs of lost frames that follow each other count, as the walk
    // counts runs: a header that happens to stand right before the table's
    // frames (inside a damaged one) is no frame of its own.
    const auto endGroup = [&] {
        const bool atEnd = !group.empty() && group.back().Offset + group.back().Size == end;
        if (group.size() >= MinValidRun || atEnd)
            lost.insert(lost.end(), group.begin(), group.end());
        group.clear();
    };
    for (const TValidFrame& f : FindValidFrames(src.View.Data() + start, end - start, start)) {
        if (inTable.count(f.Offset) ||
            ((m.HasVBRHeader || m.HasVBRI) && f.Offset == m.VBRFrameOffset) ||
            written.count(RawHash(src.View.Data() + f.Offset, f.Size))) {
            endGroup();
            continue;
        }
        if (!group.empty() && group.back().Offset + group.back().Size != f.Offset) endGroup();
        group.push_back(f);
    }
    endGroup();
    if (lost.empty()) return;
    const auto missing = static_cast<int32_t>(lost.size());
    const uint32_t from = lost.front().Offset, to = lost.back().Offset + lost.back().Size;
    const uint64_t us = FramesMicroseconds(lost);
    r.LackingFrames += missing;
    r.LackingMicroseconds += us;
    r.Problems.push_back(std::to_string(missing) +
                         " valid frames the source's analysis leaves out (bytes " +
                         std::to_string(from) + "\u2013" + std::to_string(to) + ", " +
                         SecondsText(us) + " s) not in the output");
}

struct TBlock {
    uint32_t Offset = 0, Size = 0;
};

TTagCheck CompareBlock(const char* name, const TOpened& src, TBlock a, const TOpened& out,
                       TBlock b) {
    TTagCheck t;
    t.Name = name;
    t.SourceSize = a.Size;
    t.OutputSize = b.Size;
    if (a.Size == 0 && b.Size == 0)
        t.State = TTagState::Absent;
    else if (b.Size == 0)
        t.State = TTagState::Dropped;
    else if (a.Size == 0)
        t.State = TTagState::Added;
    else
        t.State = a.Size == b.Size && std::memcmp(src.View.Data() + a.Offset,
                                                  out.View.Data() + b.Offset, a.Size) == 0
                      ? TTagState::Kept
                      : TTagState::Changed;
    return t;
}

void CompareTags(TVerifyReport& r, const TOpened& src, const TOpened& out) {
    const auto blocks = [](const TOpened& o) {
        const TFileModel& m = o.Model;
        struct {
            TBlock RIFF, List, ID3v2, Lyrics3, APE, Appended, ID3v1;
        } b{{0, m.RIFFHeaderSize},
            {m.RIFFListOffset, m.RIFFListLength},
            {m.ID3v2Offset, LeadingID3v2Size(m)},
            {m.Lyrics3Offset, m.Lyrics3Size},
            {m.APETagOffset, m.APETagSize},
            {m.AppendedID3v2Offset, m.AppendedID3v2Size},
            {ID3v1End(m, o.View.Size()) - std::min(m.ID3v1Size, ID3v1End(m, o.View.Size())),
             m.ID3v1Size}};
        return b;
    };
    const auto a = blocks(src), b = blocks(out);
    r.Tags = {CompareBlock("RIFF", src, a.RIFF, out, b.RIFF),
              CompareBlock("RIFF LIST", src, a.List, out, b.List),
              CompareBlock("ID3v2", src, a.ID3v2, out, b.ID3v2),
              CompareBlock("Lyrics3", src, a.Lyrics3, out, b.Lyrics3),
              CompareBlock("APE", src, a.APE, out, b.APE),
              CompareBlock("ID3v2 appended", src, a.Appended, out, b.Appended),
              CompareBlock("ID3v1", src, a.ID3v1, out, b.ID3v1)};

    // What lies outside the frames, the seek frame and the tags.
    // An id3 chunk lies inside the RIFF header.
    uint64_t covered = uint64_t{b.RIFF.Size} + (out.Model.ID3v2InRIFFChunk ? 0 : b.ID3v2.Size) +
                       b.Lyrics3.Size + b.APE.Size + b.Appended.Size + b.ID3v1.Size;
    if (out.Model.HasVBRHeader && SeekFrameAt(out)) covered += out.Model.VBRFrameHeader.FrameSize;
    for (const TFrame& f : FramesOf(out)) covered += f.Size;
    r.BytesOutsideFrames = out.View.Size() > covered ? out.View.Size() - covered : 0;
}

} // namespace

TVerifyReport VerifyOutput(const std::string& sourcePath, const std::string& outputPath,
                           TCaller& caller) {
    const TOpened src = Open(sourcePath, caller);
    const TOpened out = Open(outputPath, caller);
    const std::vector<TFrame> sourceFrames = FramesOf(src);
    const std::vector<TFrame> outputFrames = FramesOf(out);
    TVerifyReport r;
    r.SourceFrames = static_cast<int32_t>(sourceFrames.size());
    r.OutputFrames = static_cast<int32_t>(outputFrames.size());
    PairFrames(r, sourceFrames, outputFrames);
    PairKeptSilence(r, sourceFrames, outputFrames);
    CloseGapsBetweenRuns(r, sourceFrames, outputFrames);
    CheckLacking(r, src, sourceFrames, out, outputFrames);
    CheckSeekFrame(r, src, out, outputFrames);
    // Without the tag, gapless players play the encoder's delay and padding
    // as silence at the joins.
    if (r.Seek.SourceLame && !r.Seek.HasLame)
        r.Problems.push_back("the source's LAME tag (the encoder delay and padding gapless "
                             "players cut) is not in the output");
    CompareTags(r, src, out);
    r.TagsLost = LostTags(FindProofTags({src.View.Data(), src.View.Size()}),
                          FindProofTags({out.View.Data(), out.View.Size()}),
                          OutsideTagRules(out.Model.RIFFHeaderSize > 0));
    for (const TTagLoss& loss : r.TagsLost) r.Problems.push_back(TagLossText(loss));
    return r;
}

bool IsSilenceFrame(const uint8_t* frame, uint32_t size) {
    TFrameHeader h;
    if (size < 4 || !DecodeFrameHeader(h, ReadWord(frame))) return false;
    if (h.Layer != Layer3) {
        // Layers I and II: every bit allocation 0 (the first 32 bytes after
        // the header and CRC hold them for every mode), so no samples.
        const uint32_t from = h.SideInfoOffset;
        const uint32_t to = std::min(size, from + LowerLayerAllocationBytes);
        return to > from && std::all_of(frame + from, frame + to, [](uint8_t b) { return b == 0; });
    }
    const uint32_t end = h.SideInfoOffset + SideInfoSize(h.Version, h.Mode);
    if (end > size) return false;
    // main_data_begin may point back (at bytes a later frame begins in);
    // everything after it is zero: no data, so no sound.
    const uint8_t* side = frame + h.SideInfoOffset;
    const uint8_t afterBegin = h.Version == VersionMpeg1 ? (side[1] & 0x7F) : side[1];
    return afterBegin == 0 && std::all_of(side + 2, frame + end, [](uint8_t b) { return b == 0; });
}

const char* FrameMatchName(TFrameMatch match) {
    switch (match) {
    case TFrameMatch::Identical: return "identical";
    case TFrameMatch::GainShifted: return "gain";
    case TFrameMatch::Silence: return "silence";
    case TFrameMatch::Other: return "other";
    }
    return "other";
}

const char* TagStateName(TTagState state) {
    switch (state) {
    case TTagState::Absent: return "absent";
    case TTagState::Kept: return "kept";
    case TTagState::Changed: return "changed";
    case TTagState::Dropped: return "dropped";
    case TTagState::Added: return "added";
    }
    return "absent";
}

} // namespace mivelo
