#include "mpeg/ScanFrames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mpeg/FrameCrc.h"

namespace mivelo {

namespace {

constexpr uint32_t OneMB = 0x100000;
constexpr uint32_t PaddingBit = 0x20000;
constexpr uint32_t ProtectionBit = 0x100;
constexpr uint32_t VBRIAt = 36; // header and 32 bytes
constexpr uint32_t LayerAndRateBits = 0xC0600;
constexpr uint32_t BitrateBits = 0xF00000;
// Version, layer and sample rate: what frames of one stream share.
constexpr uint32_t StreamBits = 0xC1E00;
// A run of valid frames this long, each followed by the next, is a stream of
// its own rather than bytes that happen to look like a frame.
constexpr int ChainFrames = 8;
// How far ahead of the scan every line of the file is asked for: about ten
// frames, far enough to hide the memory latency. Asking for each line rather
// than for a guessed next header also hits where frame sizes vary (VBR).
constexpr uint32_t PrefetchBytesAhead = 4096;
constexpr uint32_t CacheLine = 64;

// The longest frame a header of this version, layer and sample rate can
// announce: the highest bitrate index, with padding.
uint32_t LargestFrameSize(const TFrameHeader& first) {
    TFrameHeader H{};
    const uint32_t word = (first.Header & ~BitrateBits) | (14u << 20) | PaddingBit;
    return DecodeFrameHeader(H, word) ? H.FrameSize : MaxFrameSize;
}

bool HasTag(const uint8_t* start, uint32_t length, uint64_t at, const char* tag) {
    return at + 4 <= length && std::memcmp(start + at, tag, 4) == 0;
}

// The side information of a frame, zero-padded, so that the bit fields of the
// first frame's layout can be read even where this frame's bytes stop short.
struct TSideInfo {
    std::array<uint8_t, 36> Bytes{}; // 32 and room for a three-byte read

    TSideInfo(const uint8_t* s, uint64_t available) {
        if (available >= 32)
            std::memcpy(Bytes.data(), s, 32); // the common case, a fixed-size copy
        else
            std::memcpy(Bytes.data(), s, available);
    }
    // count <= 17: the field lies within three bytes.
    uint32_t Bits(uint32_t first, uint32_t count) const {
        const uint32_t at = first >> 3;
        const uint32_t window =
            (uint32_t{Bytes[at]} << 16) | (uint32_t{Bytes[at + 1]} << 8) | Bytes[at + 2];
        return (window >> (24 - (first & 7) - count)) & ((1u << count) - 1);
    }
};

// First bits of the part2_3_length fields, by stream kind.
constexpr uint32_t Part23Mpeg1Mono[] = {18, 77};
constexpr uint32_t Part23Mpeg1Stereo[] = {20, 79, 138, 197};
constexpr uint32_t Part23Mpeg2Mono[] = {9};
constexpr uint32_t Part23Mpeg2Stereo[] = {10, 73};

class TScanner {
public:
    TScanner(TScanResult& scan, const uint8_t* start, uint32_t length, int forcedBitrate,
             const TAnalysisOptions& options, TCaller& caller)
        : s_(scan), start_(start), length_(length), options_(options), caller_(caller),
          progress_(caller) {
        if (forcedBitrate > 0) {
            mask_ |= BitrateBits;
            expected_ |= static_cast<uint32_t>(forcedBitrate & 0xF) << 20;
        }
        window_ = length >= 4 ? std::min(length - 4, OneMB) : 0;
    }

    void Run() {
        StartRun();
        uint32_t p = FindFirstFrame();
        PrepareWalk();
        p = Walk(p);
        EndRun(p);
    }

private:
    TScanResult& s_;
    const uint8_t* start_;
    uint32_t length_;
    const TAnalysisOptions& options_;
    TCaller& caller_;
    TProgress progress_;
    uint32_t window_ = 0;
    uint32_t mask_ = SyncMask;
    uint32_t expected_ = SyncMask;
    uint32_t reference_ = 0;
    std::array<uint32_t, 256> history_{};
    uint8_t historyIndex_ = 0;
    int64_t mainDataBytes_ = 0;
    int64_t part23Bits_ = 0;
    int32_t lastMissing_ = -1;
    bool confirmed_ = false;     // a frame followed the first one directly
    bool missingBefore_ = false; // the frame being counted came after a missing header
    uint64_t prefetched_ = 0;
    TFrameHeader decoded_[128]{};
    uint32_t previousWord_ = 0; // of the last frame counted

    uint32_t WordAt(uint32_t p) const { return ReadWord(start_ + p); }

    void StartRun() {
        s_.FrameCount = 0;
        s_.MissingHeaderCount = 0;
        s_.CRCErrorCount = 0;
        s_.LastFrameIncomplete = false;
        s_.JunkBeforeAudio = false;
        s_.HasVBRHeader = s_.HasXing = s_.HasInfo = s_.HasVBRI = false;
        s_.IsMp3PRO = false;
        s_.BitrateCounts.fill(0);
        s_.MissingHeaderAt.fill(0);
        s_.VBRFrame.fill(0);
        s_.VBRFrameHeader = {};
        s_.StreamChanges.clear();
        s_.VBRFrameOffset = 0;
        s_.StreamChangeCount = 0;
        progress_.SetTotal(length_);
        progress_.Show(0);
    }

    [[noreturn]] void NoValidHeaderError() const {
        throw TNoValidHeader(caller_.Messages().String(NoValidHeader));
    }

    uint32_t FindFirstFrame() {
        uint32_t p = 0;
        for (;;) {
            if (p >= window_) NoValidHeaderError();
            const uint32_t word = WordAt(p);
            if ((word & mask_) != expected_ || !DecodeFrameHeader(s_.FirstHeader, word)) {
                s_.JunkBeforeAudio = true;
                ++p;
                continue;
            }
            if (s_.HasVBRHeader || s_.HasVBRI) return p;
            const uint64_t tagAt = uint64_t{p} + s_.FirstHeader.MainDataOffset;
            s_.HasXing = HasTag(start_, length_, tagAt, "Xing") ||
                         HasTag(start_, length_, tagAt - 2, "Xing");
            s_.HasInfo = HasTag(start_, length_, tagAt, "Info") ||
                         HasTag(start_, length_, tagAt - 2, "Info");
            s_.HasVBRHeader = s_.HasXing || s_.HasInfo;
            // Fraunhofer's seek frame has its tag 32 bytes after the header
            // whatever the mode: a frame of silence, but no part of the audio.
            if (!s_.HasVBRHeader && HasTag(start_, length_, uint64_t{p} + VBRIAt, "VBRI") &&
                uint64_t{p} + s_.FirstHeader.FrameSize <= length_) {
                s_.HasVBRI = true;
                s_.VBRFrameOffset = p;
                p += s_.FirstHeader.FrameSize;
                continue;
            }
            if (!s_.HasVBRHeader) return p;
            CopyVBRFrame(p, word);
            p += s_.FirstHeader.FrameSize;
        }
    }

    // Keeps the seek frame as a frame without CRC, its tag where such a frame has it.
    void CopyVBRFrame(uint32_t p, uint32_t word) {
        s_.VBRFrameOffset = p;
        DecodeFrameHeader(s_.VBRFrameHeader, word | ProtectionBit);
        const uint32_t size = std::min(s_.FirstHeader.FrameSize, MaxFrameSize);
        if (uint64_t{p} + s_.FirstHeader.FrameSize > length_) return;
        uint8_t* copy = s_.VBRFrame.data();
        std::memcpy(copy, start_ + p, size);
        copy[1] |= 1;
        const uint32_t tagAt = s_.VBRFrameHeader.MainDataOffset;
        if (tagAt + 6 > size) return;
        if (std::memcmp(copy + tagAt, "Xing", 4) != 0 && std::memcmp(copy + tagAt, "Info", 4) != 0)
            std::memmove(copy + tagAt, copy + tagAt + 2, size - tagAt - 2);
    }

    void PrepareWalk() {
        s_.ConstantBits = ~PaddingBit;
        reference_ = s_.FirstHeader.Header & s_.ConstantBits;
        if (!options_.AllowPatchedStreams) {
            mask_ |= LayerAndRateBits;
            expected_ = s_.FirstHeader.Header & mask_;
        }
        // A first guess saves most regrowth: the seek frame's count when there
        // is one, else what frames of the first one's size would fill.
        uint32_t guess = length_ / std::max<uint32_t>(s_.FirstHeader.FrameSize, 1);
        if (s_.HasVBRHeader) guess = std::max(guess, SeekFrameCount());
        guess = std::min<uint32_t>(guess, length_ / 24) + 16; // no frame is shorter
        if (s_.Frames.size() < guess) s_.Frames.resize(guess);
    }

    // The frame count a Xing/Info header announces (flag bit 0), 0 when none.
    uint32_t SeekFrameCount() const {
        const uint8_t* tag = s_.VBRFrame.data() + s_.VBRFrameHeader.MainDataOffset;
        if (s_.VBRFrameHeader.MainDataOffset + 12 > MaxFrameSize || (tag[7] & 1) == 0) return 0;
        return ReadBigEndian32(tag + 8);
    }

    TFrameInfo& Entry(int32_t index) {
        if (static_cast<size_t>(index) + 2 > s_.Frames.size())
            s_.Frames.resize(std::max<size_t>(s_.Frames.size() * 2, index + 2));
        return s_.Frames[index];
    }

    // Frames of one stream repeat a few header words (bitrate and padding
    // vary): decoding each once saves a division per frame.
    bool Decode(TFrameHeader& H, uint32_t word) {
        TFrameHeader& cached = decoded_[(word >> 17) & 0x7F]; // bitrate, sample rate, padding
        if (cached.Header == word && cached.SampleRate != 0) {
            H = cached;
            return true;
        }
        if (!DecodeFrameHeader(H, word)) return false;
        cached = H;
        return true;
    }

    bool Accepts(uint32_t q, uint32_t word, bool missing, TFrameHeader& H) {
        if ((word & mask_) != expected_) return StartsChain(q, word, H);
        if (!Decode(H, word)) return false;
        return options_.AllowPatchedStreams || !missing || (word & s_.ConstantBits) == reference_ ||
               StartsChain(q, word, H);
    }

    // A header of the first frame's layer that opens a run of valid frames
    // of its own stream, each followed by the next, for ChainFrames frames or
    // to the end of the region: real audio, whatever the masks say. The masks
    // then follow the new stream's sample rate (a forced bitrate stays).
    // Only once the first frame was followed by one of its own: a false first
    // header is for the analysis to retry past, not to build on.
    bool StartsChain(uint32_t q, uint32_t word, TFrameHeader& H) {
        if (!confirmed_ || (word & SyncMask) != SyncMask || !Decode(H, word) ||
            H.Layer != s_.FirstHeader.Layer || H.FrameSize <= H.MainDataOffset)
            return false;
        uint64_t at = uint64_t{q} + H.FrameSize;
        for (int n = 1; n < ChainFrames; ++n) {
            if (at == length_) break;
            if (at + 4 > length_) return false;
            const uint32_t next = WordAt(static_cast<uint32_t>(at));
            TFrameHeader N{};
            if ((next & SyncMask) != SyncMask || (next & StreamBits) != (word & StreamBits) ||
                !Decode(N, next) || N.FrameSize <= N.MainDataOffset)
                return false;
            if (at + N.FrameSize > length_) return n >= 2; // a truncated last frame
            at += N.FrameSize;
        }
        const uint32_t followed = mask_ & StreamBits;
        expected_ = (expected_ & ~followed) | (word & followed);
        return true;
    }

    // The stream goes on with another sample rate or version, or leaves the
    // bitrate the advanced CBR detection forced.
    void NoteStreamChange(uint32_t word) {
        const uint32_t changed = word ^ previousWord_;
        const bool first = s_.FrameCount == 0;
        if (!first && !missingBefore_) confirmed_ = true;
        previousWord_ = word;
        if (first) return;
        const bool forced = (mask_ & BitrateBits) != 0;
        const bool otherStream = (changed & StreamBits) != 0;
        const bool leftForced =
            forced && (changed & BitrateBits) != 0 && ((word ^ expected_) & BitrateBits) != 0;
        if (!otherStream && !leftForced) return;
        if (s_.StreamChanges.size() < MaxStreamChanges)
            s_.StreamChanges.push_back({s_.FrameCount, word});
        ++s_.StreamChangeCount;
    }

    uint32_t Walk(uint32_t p) {
        TFrameHeader H{};
        for (;;) {
            Entry(s_.FrameCount).Offset = p;
            if (uint64_t{p} + 4 >= length_) return p;
            const uint32_t here = WordAt(p);
            const bool missing = (here & mask_) != expected_ && !StartsChain(p, here, H);
            if (missing) RecordMissing();
            missingBefore_ = missing;

            const uint64_t searchEnd = std::min<uint64_t>(uint64_t{p} + window_, length_ - 4);
            uint64_t q = p;
            while (q < searchEnd &&
                   !Accepts(static_cast<uint32_t>(q), WordAt(static_cast<uint32_t>(q)), missing, H))
                ++q;
            if (q >= searchEnd) return p;

            p = static_cast<uint32_t>(q);
            TFrameInfo& frame = Entry(s_.FrameCount);
            frame.Offset = p;
            if (uint64_t{p} + H.FrameSize > length_) {
                s_.LastFrameIncomplete = true;
                return p;
            }
            frame.Size = H.FrameSize;
            frame.SideInfoOffset = static_cast<uint16_t>(H.SideInfoOffset);
            frame.ReservoirFrames = 0;
            frame.MainDataBegin = 0;
            frame.ReservoirShort = false;
            frame.Silent = false;
            const uint32_t word = WordAt(p);
            ++s_.BitrateCounts[BitrateIndexOf(word)];
            if (H.HasCRC) {
                frame.CRC = FrameCRC(H, start_ + p, length_ - p);
                if (frame.CRC != StoredCRC(start_ + p)) ++s_.CRCErrorCount;
            }
            if (frame.Size <= H.MainDataOffset) {
                ++p;
                continue;
            }
            NoteStreamChange(word);
            if (s_.FirstHeader.Layer == Layer3) {
                const uint32_t at = p + H.SideInfoOffset;
                const TSideInfo side(start_ + at, length_ - at);
                frame.Silent = SideInfoSilent(H, side);
                ClassifyMainData(frame, H, p);
                MeasureReservoir(frame, H, side);
            } else {
                ClassifyOtherLayer(frame, H, p);
            }
            if ((word & s_.ConstantBits) != reference_) {
                s_.ConstantBits &= ~((word & s_.ConstantBits) ^ reference_);
                reference_ &= s_.ConstantBits;
            }
            // Each frame's header and side information is one cache miss a
            // frame apart, each found only once the one before is decoded.
            Prefetch(p);
            p += frame.Size;
            ++s_.FrameCount;
            if (caller_.StopRequested()) throw TUserError(TText::StopRequested);
            progress_.Show(p);
            if ((s_.FrameCount & 0x3FF) == 0x3FF) caller_.ProcessMessages();
        }
    }

    void Prefetch(uint32_t p) {
        prefetched_ = std::max<uint64_t>(prefetched_, p);
        const uint64_t until = std::min<uint64_t>(uint64_t{p} + PrefetchBytesAhead, length_);
        for (; prefetched_ < until; prefetched_ += CacheLine)
            __builtin_prefetch(start_ + prefetched_);
    }

    void RecordMissing() {
        lastMissing_ = s_.FrameCount;
        if (s_.MissingHeaderCount < 10) s_.MissingHeaderAt[s_.MissingHeaderCount] = s_.FrameCount;
        ++s_.MissingHeaderCount;
    }

    bool NearRegionEdge(uint32_t p) const { return p <= OneMB || uint64_t{p} + OneMB >= length_; }
    bool SkipContentTest(uint32_t p) const {
        return options_.FastSilenceDetection && !NearRegionEdge(p);
    }
    uint32_t ShareThreshold() const { return options_.TrimAggressivity >= 2 ? 20 : 150; }

    // Layer III frames that their side information did not mark silent.
    void ClassifyMainData(TFrameInfo& frame, const TFrameHeader& H, uint32_t p) const {
        if (frame.Silent || SkipContentTest(p)) return;
        const uint8_t* d = start_ + p + H.MainDataOffset;
        const uint32_t n = frame.Size - H.MainDataOffset;
        if (options_.TrimAggressivity == 0)
            frame.Silent = IsConstantFill(d, n * 3 / 4, n >= 4 ? ReadWord(d) : 0);
        else
            frame.Silent = DominantByteShare(d, n) >= ShareThreshold();
    }

    void ClassifyOtherLayer(TFrameInfo& frame, const TFrameHeader& H, uint32_t p) const {
        if (SkipContentTest(p)) return;
        const uint8_t* d = start_ + p + H.SideInfoOffset;
        const uint32_t n = frame.Size - H.SideInfoOffset;
        if (options_.TrimAggressivity != 0 && NearRegionEdge(p))
            frame.Silent = DominantByteShare(d, n) >= ShareThreshold();
        else
            frame.Silent = IsConstantFill(d, n, n >= 4 ? ReadWord(d) : 0);
    }

    // A Layer III frame whose granules all have part2_3_length 0 carries no audio.
    bool SideInfoSilent(const TFrameHeader& H, const TSideInfo& side) {
        // Each frame's own version: a stream may go on at another sample rate.
        const bool mono = H.Mode == ModeMono;
        const bool mpeg1 = H.Version == VersionMpeg1;
        const uint32_t* first;
        size_t count;
        if (mpeg1) {
            first = mono ? Part23Mpeg1Mono : Part23Mpeg1Stereo;
            count = mono ? std::size(Part23Mpeg1Mono) : std::size(Part23Mpeg1Stereo);
        } else {
            first = mono ? Part23Mpeg2Mono : Part23Mpeg2Stereo;
            count = mono ? std::size(Part23Mpeg2Mono) : std::size(Part23Mpeg2Stereo);
        }
        uint32_t bits = 0;
        bool silent = true;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t length = side.Bits(first[i], 12);
            bits += length;
            silent = silent && length == 0;
        }
        if (!mpeg1 && s_.FirstHeader.Version != VersionMpeg1) {
            mainDataBytes_ += H.FrameSize - H.MainDataOffset;
            part23Bits_ += bits;
        }
        return silent;
    }

    void MeasureReservoir(TFrameInfo& frame, const TFrameHeader& H, const TSideInfo& side) {
        const bool mpeg1 = H.Version == VersionMpeg1;
        int32_t remaining = static_cast<int32_t>(mpeg1 ? side.Bits(0, 9) : side.Bits(0, 8));
        history_[historyIndex_] = frame.Size - H.MainDataOffset;
        uint32_t k = 0;
        int32_t n = s_.FrameCount;
        uint8_t cursor = historyIndex_;
        while (n > 0 && remaining > 0 && k < 255) {
            ++k;
            --cursor;
            remaining -= static_cast<int32_t>(history_[cursor]);
            --n;
        }
        frame.ReservoirFrames = static_cast<uint8_t>(k);
        frame.MainDataBegin = static_cast<uint16_t>(mpeg1 ? side.Bits(0, 9) : side.Bits(0, 8));
        frame.ReservoirShort = remaining > 0;
        ++historyIndex_;
    }

    void EndRun(uint32_t p) {
        progress_.Show(length_);
        const int32_t count = s_.FrameCount;
        if (count >= 2 && s_.Frames[count - 2].Silent) s_.Frames[count - 1].Silent = true;
        if (s_.FirstHeader.Version == VersionMpeg2 && count > 0) {
            const int64_t unused = (mainDataBytes_ - part23Bits_ / 8) / count;
            s_.IsMp3PRO = unused >= (s_.FirstHeader.Mode == ModeMono ? 5 : 10);
        }
        // Only what can be the start of one frame is a truncated frame; a
        // longer rest (the stream went on with another sample rate, say) is
        // damage, and dropping it silently would lose audio.
        if (s_.MissingHeaderCount > 0 && lastMissing_ == count &&
            length_ - s_.Frames[count].Offset <= LargestFrameSize(s_.FirstHeader)) {
            --s_.MissingHeaderCount;
            s_.LastFrameIncomplete = true;
            p = s_.Frames[count].Offset;
        }
        if (s_.LastFrameIncomplete) {
            s_.Frames[count].Size = length_ - p;
            s_.Frames[count + 1].Offset = length_;
        }
    }
};

} // namespace

bool IsConstantFill(const uint8_t* d, uint32_t n, uint32_t v) {
    // Too short to hold the two end words: nothing to compare, so not a fill.
    if (n < 4) return false;
    if (ReadWord(d) != v || ReadWord(d + n - 4) != v) return false;
    if (n < 8) return true;
    // The aligned words in between, as the view (page-aligned) lays them out.
    const auto base = reinterpret_cast<uintptr_t>(d);
    const uintptr_t firstAligned = (base + 1 + 3) & ~uintptr_t{3};
    const uintptr_t last = base + n - 5;
    for (uintptr_t a = firstAligned; a <= last; a += 4)
        if (ReadWord(d + (a - base)) != v) return false;
    return true;
}

uint32_t DominantByteShare(const uint8_t* d, uint32_t n) {
    if (n == 0) return 0;
    std::array<uint32_t, 256> counts{};
    for (uint32_t i = 0; i < n; ++i) ++counts[d[i]];
    return MulDivU(*std::max_element(counts.begin(), counts.end()), 256, n);
}

void ScanFrames(TScanResult& scan, const uint8_t* start, uint32_t length, int forcedBitrate,
                const TAnalysisOptions& options, TCaller& caller) {
    TScanner(scan, start, length, forcedBitrate, options, caller).Run();
}

} // namespace mivelo
