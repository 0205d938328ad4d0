#include "edit/InPlaceUpdate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/ByteOrder.h"
#include "base/MessageTable.h"
#include "edit/KeptLameTag.h"
#include "edit/OutputTags.h"
#include "io/DiskIO.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"
#include "io/Processors.h"
#include "io/WriteErrors.h"
#include "mpeg/FrameCrc.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

constexpr int32_t PrefetchDistance = 64;
// Header, CRC and the longest side information (32 bytes) fit.
constexpr uint32_t ChangedHeadLength = 64;

// Consecutive moves by the same distance, joined into one overlap-safe copy.
// Pieces come in the order they must be moved: toward the end last piece
// first, toward the start first piece first.
class TMoveRun {
public:
    TMoveRun(TInPlaceOps& ops, bool towardEnd) : ops_(ops), towardEnd_(towardEnd) {}
    ~TMoveRun() = default;

    void Add(uint64_t target, uint64_t source, uint64_t count) {
        if (count == 0 || target == source) return;
        if (count_ > 0 && target - source == target_ - source_) {
            if (towardEnd_ && source + count == source_) {
                source_ = source;
                target_ = target;
                count_ += count;
                return;
            }
            if (!towardEnd_ && source == source_ + count_) {
                count_ += count;
                return;
            }
        }
        Flush();
        target_ = target;
        source_ = source;
        count_ = count;
    }
    void Flush() {
        if (count_ > 0) ops_.Move(target_, source_, count_);
        count_ = 0;
    }

private:
    TInPlaceOps& ops_;
    bool towardEnd_;
    uint64_t target_ = 0, source_ = 0, count_ = 0;
};

} // namespace

std::string RenameSaved(const std::string& path, const std::string& newPath) {
    if (newPath.empty() || newPath == path) return path;
    // Never over a file that is already there: that one would be lost.
    return disk::RenameNoReplace(path, newPath) == 0 ? newPath : path;
}

namespace {

// An id3 chunk after the data chunk: its tag is put into the head from a
// copy taken before anything moves, not moved in the passes' order.
bool TagAfterData(const TFileModel& model, const TOutputPlan& plan) {
    return model.RIFFDataEnd != 0 && plan.ID3v2Length > 0 && plan.ID3v2Source >= model.RIFFDataEnd;
}

} // namespace

void CheckInPlaceLayout(const TFileModel& model, const TOutputPlan& plan, uint64_t viewSize) {
    if (viewSize < plan.OutputSize || viewSize < model.FileSize)
        AssertionFailed("the view is smaller than the output");
    if (plan.HeadLength != uint64_t{plan.RIFFLength} + plan.ID3v2Length +
                               (plan.Seek ? plan.SeekFrame.Size() : 0) +
                               uint64_t(plan.SilenceBegin) * plan.SilentSize)
        AssertionFailed("the head does not end where the first frame goes");
    if (plan.RIFFListLength > 0 && plan.RIFFListLength != model.RIFFListLength)
        AssertionFailed("a LIST chunk that is not the source's");

    // Every piece the passes move must lie inside the file, in the order of
    // the output and without overlapping the next: only then does moving
    // toward the end last piece first, and toward the start first piece
    // first, never overwrite a byte that has not been moved yet.
    uint64_t end = 0;
    const auto piece = [&](uint64_t offset, uint64_t count, const char* what) {
        if (count == 0) return;
        if (offset < end || offset + count > model.FileSize) AssertionFailed(what);
        end = offset + count;
    };
    if (TagAfterData(model, plan)) {
        if (uint64_t{plan.ID3v2Source} + plan.ID3v2Length > model.FileSize)
            AssertionFailed("the ID3v2 tag lies outside the file");
    } else {
        piece(plan.ID3v2Source, plan.ID3v2Length, "the ID3v2 tag lies outside the file");
    }
    if (plan.FrameCount > 0 && plan.ID3v2Length > 0 && plan.RIFFLength == 0 &&
        plan.ID3v2Source + plan.ID3v2Length > model.Frames[plan.FirstFrame].Offset)
        AssertionFailed("the ID3v2 tag overlaps the first frame");
    uint64_t target = plan.HeadLength;
    for (int32_t i = 0; i < plan.FrameCount; ++i) {
        const int32_t k = plan.FirstFrame + i;
        const uint32_t len = plan.FrameLength(model, k);
        if (len == 0) AssertionFailed("a frame without bytes");
        piece(model.Frames[k].Offset, len, "the frames are out of order or outside the file");
        target += len;
    }
    if (target != plan.FramesEnd()) AssertionFailed("the frames do not fill their place");
    uint64_t tail = plan.FramesEnd() + uint64_t(plan.SilenceEnd) * plan.SilentSize;
    for (const TTailBlock& block : TailBlocks(model, plan)) {
        piece(block.Source, block.Size, "a trailing block lies outside the file");
        if (block.Target != tail) AssertionFailed("the trailing blocks are out of order");
        tail += block.Size;
    }
    if (plan.ID3v1Target != tail ||
        plan.OutputSize != plan.ID3v1Target + (plan.WriteID3v1 ? plan.ID3v1Length : 0))
        AssertionFailed("the tail does not end at the output size");
}

namespace {

// New bytes where old ones stood: only the span that differs is a step.
void PutChanged(TInPlaceOps& ops, uint64_t target, const uint8_t* old, const uint8_t* now,
                uint32_t count) {
    // Word by word from both ends: called for every changed frame.
    uint32_t first = 0;
    for (uint64_t a, b; first + 8 <= count; first += 8) {
        std::memcpy(&a, old + first, 8);
        std::memcpy(&b, now + first, 8);
        if (a != b) break;
    }
    while (first < count && old[first] == now[first]) ++first;
    if (first == count) return;
    uint32_t end = count;
    for (uint64_t a, b; end >= first + 8; end -= 8) {
        std::memcpy(&a, old + end - 8, 8);
        std::memcpy(&b, now + end - 8, 8);
        if (a != b) break;
    }
    while (end > first && old[end - 1] == now[end - 1]) --end;
    ops.Put(target + first, now + first, end - first);
}

// The RIFF header around the tag: format, the source's LIST chunk, the id3
// chunk's header, its padding byte and the data chunk's header.
void PutRIFFHeader(TInPlaceOps& ops, const std::vector<uint8_t>& list, const TFileModel& model,
                   const TOutputPlan& plan) {
    uint8_t header[RIFFHeaderLength];
    BuildOutputRIFFHeader(header, model, plan);
    ops.Put(0, header, RIFFDataChunkAt);
    uint64_t at = RIFFDataChunkAt;
    if (plan.RIFFListLength > 0) {
        ops.Put(at, list.data(), plan.RIFFListLength);
        at += plan.RIFFListLength;
    }
    if (plan.ID3v2Length > 0) {
        uint8_t chunk[RIFFChunkHeader] = {'i', 'd', '3', ' '};
        WriteWord(chunk + 4, plan.ID3v2Length);
        ops.Put(at, chunk, RIFFChunkHeader);
        at += RIFFChunkHeader + plan.ID3v2Length;
        const uint8_t pad = 0;
        if (plan.ID3v2Length & 1) ops.Put(at++, &pad, 1);
    }
    ops.Put(at, header + RIFFDataChunkAt, RIFFChunkHeader);
}

} // namespace

void RunInPlaceMoves(const uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                     const TID3v1Tag& id3v1, TInPlaceOps& ops) {
    const auto& frames = model.Frames;
    // The chunks carried into the header are taken before anything moves:
    // lying after the data, they may be where frames go.
    const std::vector<uint8_t> list(view + model.RIFFListOffset,
                                    view + model.RIFFListOffset + plan.RIFFListLength);
    const bool tagAfterData = TagAfterData(model, plan);
    std::vector<uint8_t> tagAfter;
    if (tagAfterData)
        tagAfter.assign(view + plan.ID3v2Source, view + plan.ID3v2Source + plan.ID3v2Length);

    // Backward pass: what goes later in the file, last piece first.
    {
        TMoveRun run(ops, true);
        const auto blocks = TailBlocks(model, plan);
        for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
            if (b->Size > 0 && b->Source < b->Target) run.Add(b->Target, b->Source, b->Size);
        uint64_t pos = plan.FramesEnd();
        for (int32_t i = plan.FrameCount - 1; i >= 0; --i) {
            const int32_t k = plan.FirstFrame + i;
            const uint32_t len = plan.FrameLength(model, k);
            pos -= len;
            if (frames[k].Offset < pos) run.Add(pos, frames[k].Offset, len);
        }
        run.Flush();
    }

    // Head pass: it lies before the first frame's place, and what had to move
    // out of it has moved.
    // The tag moves first: the header's pieces, put from memory, may stand
    // where its bytes were.
    uint64_t headEnd = plan.RIFFLength + plan.ID3v2Length;
    if (tagAfterData) {
        RewriteTLEN(tagAfter.data(), plan.ID3v2Length, model.ID3v2, plan.DurationMs);
        ops.Put(plan.ID3v2Target(), tagAfter.data(), plan.ID3v2Length);
    } else if (plan.ID3v2Length > 0) {
        const uint32_t at = plan.ID3v2Target();
        ops.Move(at, plan.ID3v2Source, plan.ID3v2Length);
        const uint8_t* tag = view + plan.ID3v2Source;
        std::vector<uint8_t> rewritten(tag, tag + plan.ID3v2Length);
        RewriteTLEN(rewritten.data(), plan.ID3v2Length, model.ID3v2, plan.DurationMs);
        PutChanged(ops, at, tag, rewritten.data(), plan.ID3v2Length);
    }
    if (plan.RIFFLength > 0) PutRIFFHeader(ops, list, model, plan);
    if (plan.Seek) {
        ops.Put(headEnd, plan.SeekFrame.Bytes.data(), plan.SeekFrame.Size());
        headEnd += plan.SeekFrame.Size();
    }
    for (int32_t s = 0; s < PlainLeadingSilence(plan); ++s, headEnd += plan.SilentSize)
        ops.Put(headEnd, model.SilentFrame.data(), plan.SilentSize);
    if (!plan.LeadIn.empty())
        ops.Put(headEnd, plan.LeadIn.data(), static_cast<uint32_t>(plan.LeadIn.size()));

    // Forward step: what goes earlier, first piece first.
    {
        TMoveRun run(ops, false);
        uint64_t pos = plan.HeadLength;
        for (int32_t i = 0; i < plan.FrameCount; ++i) {
            const int32_t k = plan.FirstFrame + i;
            const uint32_t len = plan.FrameLength(model, k);
            if (pos < frames[k].Offset) run.Add(pos, frames[k].Offset, len);
            pos += len;
        }
        run.Flush();
    }

    // Tail pass.
    uint64_t pos = plan.FramesEnd();
    for (int32_t s = 0; s < plan.SilenceEnd; ++s, pos += plan.SilentSize)
        ops.Put(pos, model.SilentFrame.data(), plan.SilentSize);
    for (const TTailBlock& block : TailBlocks(model, plan))
        if (block.Size > 0 && block.Target < block.Source)
            ops.Move(block.Target, block.Source, block.Size);
    if (plan.WriteID3v1) ops.Put(plan.ID3v1Target, id3v1.data(), plan.ID3v1Length);
}

bool InPlaceMovesAnything(const uint8_t* view, TFileModel& model, const TOutputPlan& plan) {
    struct TCounter final : TInPlaceOps {
        bool Moved = false;
        void Move(uint64_t target, uint64_t source, uint64_t count) override {
            Moved = Moved || (count > 0 && target != source);
        }
        void Put(uint64_t, const uint8_t*, uint32_t) override {}
    } counter;
    RunInPlaceMoves(view, model, plan, model.ID3v1Tag, counter);
    return counter.Moved;
}

namespace {

// Frames [from, to) of the output, the first standing at pos: their gains and
// CRCs changed in their final places. onFrame(i) after each.
template <class OnFrame>
int32_t GainFrames(const uint8_t* view, TFileModel& model, const TOutputPlan& plan, bool keepModel,
                   int32_t from, int32_t to, uint64_t pos, TInPlaceOps& ops, TMusicCRC* music,
                   OnFrame&& onFrame) {
    auto& frames = model.Frames;
    int32_t crcErrors = 0;
    uint8_t copy[ChangedHeadLength];
    // The frames are read once each, far apart: ask for them a little ahead.
    int32_t aheadIndex = from;
    for (int32_t i = from; i < to; ++i) {
        const int32_t k = plan.FirstFrame + i;
        for (; aheadIndex < to && aheadIndex < i + PrefetchDistance; ++aheadIndex)
            __builtin_prefetch(view + frames[plan.FirstFrame + aheadIndex].Offset);
        const TFrameInfo info = frames[k];
        const uint32_t len = plan.FrameLength(model, k);
        const int steps = plan.GainsApply ? FrameGainSteps(plan.Gain, i) : 0;
        // The moves copy frames unchanged: the frame that will stand at pos
        // is read where it stands now.
        const uint8_t* frame = view + info.Offset;
        bool crcCorrect = true;
        uint32_t changedBytes = 0;
        if (steps != 0) {
            // Gains and CRC lie in the frame's first bytes (header, CRC and
            // side information); only those are copied and compared.
            const uint32_t own = std::min(info.Size, ChangedHeadLength);
            std::memcpy(copy, frame, own);
            crcCorrect = ChangeWrittenFrameGain(copy, own, model, k, plan, steps);
            PutChanged(ops, pos, frame, copy, own);
            frame = copy;
            changedBytes = own;
        } else if (info.Size >= 6 && (frame[1] & 1) == 0) {
            crcCorrect = StoredCRC(frame) == info.CRC;
        }
        if (music) {
            // The frame's final bytes: the changed head, then the rest where
            // it stands now (the moves copy it unchanged).
            if (changedBytes > 0)
                music->Add(frame, changedBytes);
            else
                music->AddFromView(frame, len);
            if (changedBytes > 0 && changedBytes < len)
                music->AddFromView(view + info.Offset + changedBytes, len - changedBytes);
        }
        const bool incomplete = plan.IncompleteLast && k == plan.LastFrame;
        if (keepModel) {
            frames[i] = info;
            frames[i].Offset = static_cast<uint32_t>(pos);
            // The CRC of the frame's new bytes, as a fresh analysis computes it
            // (the stored one, unless that was already wrong).
            TFrameHeader own{};
            if (steps != 0 && !incomplete && (frame[1] & 1) == 0 &&
                DecodeFrameHeader(own, ReadWord(frame)))
                frames[i].CRC = FrameCRC(own, frame, std::min(info.Size, ChangedHeadLength));
        }
        if (!crcCorrect && !incomplete) ++crcErrors;
        onFrame(i);
        pos += len;
    }
    return crcErrors;
}

// Long saves share the frames out over threads, each part with its own
// changes (with the bytes they replace, read while the frame is at hand) and
// stream CRC, joined in order afterwards. A part's frame table
// entries are its own only when the frames keep their indices.
constexpr int32_t ParallelGainFrames = 16384;
constexpr unsigned MostGainThreads = 8;

struct TGainPart {
    int32_t From = 0, To = 0;
    uint64_t Pos = 0, Bytes = 0;
    std::unique_ptr<TChangeBatch> Puts;
    std::unique_ptr<TMusicCRC> Music;
    int32_t CRCErrors = 0;
    std::atomic<int32_t> Done{0};
};

TInPlaceOutcome GainFramesInParts(const uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                                  bool keepModel, TWritePump& pump, TInPlaceOps& ops,
                                  TMusicCRC* music, unsigned threads) {
    std::vector<TGainPart> parts(threads);
    uint64_t pos = plan.HeadLength;
    for (unsigned p = 0; p < threads; ++p) {
        TGainPart& part = parts[p];
        part.From = static_cast<int32_t>(int64_t{plan.FrameCount} * p / threads);
        part.To = static_cast<int32_t>(int64_t{plan.FrameCount} * (p + 1) / threads);
        part.Pos = pos;
        for (int32_t i = part.From; i < part.To; ++i)
            pos += plan.FrameLength(model, plan.FirstFrame + i);
        part.Bytes = pos - part.Pos;
        part.Puts = std::make_unique<TChangeBatch>(view);
        // Room for every frame's head changed whole: the batch never grows
        // by copying, and the room no frame takes is never touched.
        part.Puts->Reserve(static_cast<size_t>(part.To - part.From) *
                           TChangeBatch::RecordBytes(ChangedHeadLength));
        part.Music = std::make_unique<TMusicCRC>(music && music->Enabled());
    }
    RunInParts(parts.size(), [&](size_t k) {
        TGainPart& part = parts[k];
        int32_t own = 0;
        // The calling thread's part shows the progress of all of them.
        const auto onFrame = [&](int32_t) {
            if (k != 0) {
                part.Done.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            if (++own % PumpInterval != 0) return;
            int32_t done = own;
            for (size_t p = 1; p < parts.size(); ++p)
                done += parts[p].Done.load(std::memory_order_relaxed);
            pump.Reached(done);
        };
        part.CRCErrors = GainFrames(view, model, plan, keepModel, part.From, part.To, part.Pos,
                                    *part.Puts, part.Music.get(), onFrame);
        part.Puts->Seal();
    });
    TInPlaceOutcome outcome;
    for (TGainPart& part : parts) {
        ops.PutBatch(std::move(*part.Puts));
        if (music) music->AddPart(part.Bytes, part.Music->Value());
        outcome.CRCErrors += part.CRCErrors;
    }
    return outcome;
}

} // namespace

TInPlaceOutcome RunInPlaceGains(const uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                                bool keepModel, TWritePump& pump, TInPlaceOps& ops,
                                TMusicCRC* music) {
    const unsigned threads = std::min(UsableProcessors(), MostGainThreads);
    if (threads > 1 && plan.FrameCount >= ParallelGainFrames &&
        (plan.FirstFrame == 0 || !keepModel))
        return GainFramesInParts(view, model, plan, keepModel, pump, ops, music, threads);
    TInPlaceOutcome outcome;
    outcome.CRCErrors = GainFrames(view, model, plan, keepModel, 0, plan.FrameCount,
                                   plan.HeadLength, ops, music, [&](int32_t i) { pump.Frame(i); });
    return outcome;
}

} // namespace mivelo
