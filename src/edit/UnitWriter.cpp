/*
 * Writes an edited file to a new file, to memory or back over its source. BuildPlan fixes every
 * length and offset before any byte is written. For a new target WriteNewTarget streams the mapped
 * source through TOutputSink; an in-place save moves bytes inside the source and then changes
 * gains through a descriptor. TWritePump reports progress and holds back exceptions from the
 * window until the bytes are written. SaveArguments builds the arguments from a current estimate,
 * and UpdateModelAfterSave makes the model describe the new file when it stays open.
 */
#include "edit/UnitWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

#include "edit/OutputPlan.h"
#include "edit/UnitInPlace.h"
#include "edit/UnitOutputTags.h"
#include "edit/UnitSaveNames.h"
#include "mpeg/FileHandle.h"
#include "mpeg/MapFile.h"
#include "mpeg/UnitCRC.h"
#include "settings/UnitOptions.h"
#include "tags/Unit_MP3_RIFF.h"

namespace mivelo {

namespace {

constexpr const char* DiskFullHint = "\n您的磁盘已满？";
constexpr const char* EmptyOutputText = "没有可写入的帧 - 剪裁范围为空";
constexpr const char* TooLargeText = "输出文件太大 - Mivelo 只能写入小于 4 GB 的文件";
constexpr const char* MemoryTooSmallText = "输出超出了内存缓冲区的容量";
constexpr const char* SourceChangedText = "文件在打开后已被其他程序更改 - 请重新打开它";

// A frame whose gains change is copied into a work buffer of this size.
constexpr uint32_t WorkBufferSize = 65536;
// Every so many frames the window may process its messages.
constexpr int32_t PumpInterval = 1024;

[[noreturn]] void DiskError(const std::string& fixed, int error) {
    throw TUserError(fixed + " - " + SystemErrorText(error) + DiskFullHint);
}

// A path without a slash is returned whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the output goes: a file or the memory target. Bytes of the mapped
// source that follow each other are written with one call straight from the
// view; changed frames and small pieces are gathered in a staging buffer.
class TOutputSink {
public:
    // Only a file sink allocates the staging buffer. A memory sink leaves it empty, so the methods
    // must test toMemory_ before they touch it.
    explicit TOutputSink(int fd) : fd_(fd), staging_(StagingSize) {}
    explicit TOutputSink(std::span<uint8_t> memory) : memory_(memory), toMemory_(true) {}

    // Keeps just the pointer, so the view must stay mapped until the run is flushed. A stretch of
    // unchanged frames that touch each other grows into one run and costs one write.
    void FromView(const uint8_t* p, uint64_t n) {
        if (n == 0) return;
        written_ += n;
        if (toMemory_) return std::memcpy(MemoryRoom(n), p, n), void();
        // Staged bytes come earlier in the output, so they must go out before a run may start or
        // grow.
        FlushStaging();
        if (run_ && run_ + runLength_ == p) {
            runLength_ += n;
            return;
        }
        FlushRun();
        run_ = p;
        runLength_ = n;
    }
    // Bytes of the view that follow a changed frame: small ones join it in the
    // staging buffer rather than costing a write of their own.
    void FromViewAfterChange(const uint8_t* p, uint64_t n) {
        // With nothing staged there is nothing to join, and the bytes can start a run without
        // being copied.
        if (toMemory_ || staged_ == 0 || n > SmallPiece) return FromView(p, n);
        written_ += n;
        StageCopy(p, n);
    }
    void Copy(const uint8_t* p, uint64_t n) {
        if (n == 0) return;
        written_ += n;
        if (toMemory_) return std::memcpy(MemoryRoom(n), p, n), void();
        StageCopy(p, n);
    }
    // n contiguous bytes, filled by the caller right away.
    uint8_t* Stage(uint32_t n) {
        written_ += n;
        if (toMemory_) return MemoryRoom(n);
        FlushRun();
        // The block must lie in one piece, so the buffer is emptied when its rest is too short,
        // where StageCopy would split the bytes. n may not exceed StagingSize; the caller here
        // asks for at most WorkBufferSize. The pointer is good only until the next call to the
        // sink, which may write the buffer out and reuse it.
        if (staging_.size() - staged_ < n) FlushStaging();
        uint8_t* p = staging_.data() + staged_;
        staged_ += n;
        return p;
    }
    // Must be called after the last piece: no destructor flushes, so without it the run or the
    // staged bytes would be missing from the file.
    void Finish() {
        FlushRun();
        FlushStaging();
    }
    uint64_t Written() const { return written_; }

private:
    static constexpr size_t StagingSize = 1 << 20;
    static constexpr uint64_t SmallPiece = 64 * 1024;

    uint8_t* MemoryRoom(uint64_t n) {
        // Throws before the copy, so the target is never written past its end.
        if (memoryUsed_ + n > memory_.size()) throw TUserError(MemoryTooSmallText);
        uint8_t* p = memory_.data() + memoryUsed_;
        memoryUsed_ += n;
        return p;
    }
    void StageCopy(const uint8_t* p, uint64_t n) {
        // The run precedes these bytes in the output, so it is written first.
        FlushRun();
        while (n > 0) {
            if (staged_ == staging_.size()) FlushStaging();
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(n, staging_.size() - staged_));
            std::memcpy(staging_.data() + staged_, p, take);
            staged_ += take;
            p += take;
            n -= take;
        }
    }
    void FlushRun() {
        if (runLength_ > 0) Write(run_, runLength_);
        run_ = nullptr;
        runLength_ = 0;
    }
    void FlushStaging() {
        if (staged_ > 0) Write(staging_.data(), staged_);
        staged_ = 0;
    }
    void Write(const uint8_t* p, uint64_t n) {
        if (!WriteAll(fd_, p, n)) DiskError("写入文件出错", errno);
    }

    int fd_ = -1;
    std::span<uint8_t> memory_{};
    bool toMemory_ = false;
    uint64_t memoryUsed_ = 0;
    std::vector<uint8_t> staging_;
    // Staged bytes and a pending run never exist together: each way of adding to one first flushes
    // the other. This keeps the output in order, and it is why Finish may flush them in either
    // order.
    size_t staged_ = 0;
    const uint8_t* run_ = nullptr;
    uint64_t runLength_ = 0;
    // Counts bytes when they are handed in, not when they reach the file, so it equals the
    // output's length only after Finish.
    uint64_t written_ = 0;
};

// Lays the output out piece by piece: RIFF header or ID3v2 tag, seek frame, silence, frames,
// silence, Lyrics3, APE tag, ID3v1 tag. It changes neither the model nor a file, so its exceptions
// leave everything as it was. WriteNewTarget must write the same pieces in the same order.
TOutputPlan BuildPlan(const TFileModel& model, const TSettings& settings,
                      const TSizeEstimate& estimate, int tagsEnabled, const TWriteArguments& args) {
    TOutputPlan plan;
    plan.Target = args.Target();
    plan.Cleanup = args.Cleanup;
    // Used as a factor below, so any non-zero value has to become 1.
    tagsEnabled = tagsEnabled != 0 ? 1 : 0;

    // The incomplete last frame sits at index FrameCount, one behind the complete ones. The table
    // also needs one more entry behind the last usable frame, which the size test below demands.
    const int32_t available = model.FrameCount + (model.LastFrameIncomplete ? 1 : 0);
    if (args.FirstFrame < 0 || args.FrameCount < 0 || args.SilenceBegin < 0 ||
        args.SilenceEnd < 0 || int64_t{args.FirstFrame} + args.FrameCount > available ||
        model.Frames.size() < static_cast<size_t>(available) + 1)
        AssertionFailed("UnitWriter", "the frames to write lie outside the frame table");
    plan.FirstFrame = args.FirstFrame;
    plan.FrameCount = args.FrameCount;
    // Inclusive. A count of 0 gives FirstFrame - 1, so the loop that sums the frame lengths does
    // not run.
    plan.LastFrame = args.FirstFrame + args.FrameCount - 1;
    plan.IncompleteLast =
        args.FrameCount > 0 && model.LastFrameIncomplete && plan.LastFrame == model.FrameCount;

    plan.SilenceBegin = args.SilenceBegin;
    plan.SilenceEnd = args.SilenceEnd;
    plan.SilentSize = model.SilentFrameHeader.FrameSize;
    // The incomplete frame is written but not counted: 101 frames including it, with 3 and 2
    // silence frames, give 105 output frames and 106 in total. If it is the only thing left, the
    // result is 0 and the write is refused.
    const int64_t outputFrames = int64_t{args.SilenceBegin} + args.SilenceEnd + args.FrameCount -
                                 (plan.IncompleteLast ? 1 : 0);
    if (outputFrames <= 0) throw TUserError(EmptyOutputText);
    if (outputFrames > INT32_MAX) throw TUserError(TooLargeText);
    plan.OutputFrames = static_cast<uint32_t>(outputFrames);
    plan.TotalFrames = plan.OutputFrames + (plan.IncompleteLast ? 1 : 0);
    plan.DurationMs = FramesToMs(model.FirstHeader, plan.OutputFrames);

    // A memory target gets neither a RIFF header nor an ID3v2 tag, whatever the estimate says.
    const bool named = plan.Target != TOutputTarget::Memory;
    plan.RIFFLength = estimate.WAVOutput && named ? RIFFHeaderLength : 0;
    const uint32_t id3v2Output =
        args.KeepID3v2 ? static_cast<uint32_t>(std::max(model.ID3v2.Size, 0)) * tagsEnabled : 0;
    plan.ID3v2Length = !estimate.WAVOutput && named ? id3v2Output : 0;
    // The source's tag is looked for directly behind its RIFF header, or at offset 0 when that has
    // size 0.
    plan.ID3v2Source = model.RIFFHeaderSize;

    plan.ID3v1Length = ID3v1OutputLength(settings, model.ID3v1Size, tagsEnabled);
    if (args.WithID3v1 && settings.RadioButtonID3Remove == 2 && plan.ID3v1Length == 0)
        plan.ID3v1Length = 128;
    // Anything but a full 128-byte tag is not written, and OutputSize then leaves it out as well.
    plan.WriteID3v1 = args.WithID3v1 && plan.ID3v1Length == 128;

    plan.Seek = SeekFrameRule(model, settings, args.WithSeekHeader);
    const uint32_t seekSize = plan.Seek ? SeekFrameSizeFor(model, settings) : 0;
    // The bytes ahead of the first kept frame, each piece 0 when absent.
    plan.HeadLength = uint64_t{plan.RIFFLength} + plan.ID3v2Length + seekSize +
                      uint64_t(plan.SilenceBegin) * plan.SilentSize;
    for (int32_t k = plan.FirstFrame; k <= plan.LastFrame; ++k)
        plan.FramesLength += plan.FrameLength(model, k);
    // Each target starts where the piece before it ends. An absent tag has size 0, so the next one
    // takes its place without a special case.
    plan.Lyrics3Target = plan.FramesEnd() + uint64_t(plan.SilenceEnd) * plan.SilentSize;
    plan.APETarget = plan.Lyrics3Target + model.Lyrics3Size;
    plan.ID3v1Target = plan.APETarget + model.APETagSize;
    plan.OutputSize = plan.ID3v1Target + (plan.WriteID3v1 ? plan.ID3v1Length : 0);
    // UpdateModelAfterSave later narrows the size and the tag offsets to uint32_t, so this limit
    // has to hold before anything is written.
    if (plan.OutputSize > MaxFileSize) throw TUserError(TooLargeText);

    // Built last because the seek frame takes the final size and frame count. Its length is
    // already part of that size through SeekFrameSizeFor, so the two must agree.
    if (plan.Seek) {
        BuildSeekFrame(plan.SeekFrame, model, settings,
                       {plan.FirstFrame, plan.FrameCount, plan.IncompleteLast, plan.Cleanup,
                        plan.SilenceBegin, plan.SilenceEnd, plan.OutputFrames, plan.OutputSize,
                        plan.ID3v2Length});
        // Without an old seek frame SeekChanged stays as it was; NothingChanges catches that case
        // by comparing plan.Seek with HasVBRHeader.
        if (model.HasVBRHeader)
            plan.SeekChanged = plan.SeekFrame.Size() != model.VBRFrameHeader.FrameSize ||
                               std::memcmp(plan.SeekFrame.Bytes.data(), model.VBRFrame.data(),
                                           std::min(plan.SeekFrame.Size(), MaxFrameSize)) != 0;
    }

    plan.Layout = GainLayout(model.FirstHeader);
    plan.Gain = MakeGainPlan(model.FirstHeader, args.FrameCount, args.RangeLength, args.FadeInPos,
                             args.FadeOutPos, args.GainSteps, settings.ComboBoxFadeDepth);
    // Settled once for the whole write: when false, WriteNewTarget passes each frame on unchanged
    // and never asks for its steps.
    plan.GainsApply =
        model.FirstHeader.Layer == Layer3 && plan.Layout.Fields > 0 && !plan.Gain.Neutral();
    return plan;
}

// An in-place save that would give the file back as it is. Beyond equal
// sizes and no gain change, the output must consist of the source's own
// pieces in their own places: the same frames from the first, no silence, a
// seek frame exactly where the source had one, no new wrapper, the tags kept.
bool NothingChanges(const TFileModel& model, const TSettings& settings, const TOutputPlan& plan,
                    const TWriteArguments& args) {
    const int32_t allFrames = model.FrameCount + (model.LastFrameIncomplete ? 1 : 0);
    // Equal size alone proves little: cutting one frame and adding a silence frame of the same
    // length keeps the size but not the bytes.
    return plan.OutputSize == model.FileSize && args.GainSteps == 0 && args.FadeInPos == 0 &&
           args.FadeOutPos == 0 && settings.RadioButtonID3Remove == 0 && model.ID3v1Size == 0 &&
           (model.ID3v2.Size == 0 || settings.CheckBoxKeepID3v2) &&
           !settings.CheckBoxSave_WithTime && !plan.SeekChanged && plan.FirstFrame == 0 &&
           plan.FrameCount == allFrames && plan.SilenceBegin == 0 && plan.SilenceEnd == 0 &&
           plan.Seek == model.HasVBRHeader && plan.RIFFLength == 0 && model.RIFFHeaderSize == 0 &&
           plan.ID3v2Length == static_cast<uint32_t>(std::max(model.ID3v2.Size, 0));
}

// Copies the source's ID3v2 tag and swaps in a new duration text when NewTLENText supplies one.
// The text keeps its length, so the tag keeps the size that the plan counted, and the mapped
// source itself is not altered.
void WriteID3v2(TOutputSink& sink, const uint8_t* view, const TFileModel& model,
                const TOutputPlan& plan) {
    const uint8_t* tag = view + plan.ID3v2Source;
    const TID3v2& id3 = model.ID3v2;
    if (id3.TLENLength > 256) AssertionFailed("UnitOutputTags", "TLEN text longer than 256");
    // TLENOffset counts from the start of the tag. The sum is made in 64 bits so that a damaged
    // offset cannot wrap round and pass; a text outside the tag is left alone and the tag copied
    // whole.
    if (id3.TLENLength > 0 && id3.TLENOffset >= 0 &&
        uint64_t{static_cast<uint32_t>(id3.TLENOffset)} + static_cast<uint32_t>(id3.TLENLength) <=
            plan.ID3v2Length) {
        const auto offset = static_cast<uint32_t>(id3.TLENOffset);
        const auto length = static_cast<uint32_t>(id3.TLENLength);
        uint8_t text[256];
        std::memcpy(text, tag + offset, length);
        if (NewTLENText(text, id3.TLENLength, id3.TLENEncoding, plan.DurationMs)) {
            // The three pieces add up to ID3v2Length: what lies before the text, the text, and
            // what lies after it.
            sink.FromView(tag, offset);
            sink.Copy(text, length);
            sink.FromView(tag + offset + length, plan.ID3v2Length - offset - length);
            return;
        }
    }
    sink.FromView(tag, plan.ID3v2Length);
}

void WriteNewTarget(TOutputSink& sink, const uint8_t* view, const TFileModel& model,
                    const TOutputPlan& plan, TWritePump& pump) {
    if (plan.RIFFLength > 0) {
        uint8_t header[RIFFHeaderLength];
        BuildOutputRIFFHeader(header, model, plan);
        sink.Copy(header, RIFFHeaderLength);
    } else if (plan.ID3v2Length > 0) {
        WriteID3v2(sink, view, model, plan);
    }
    if (plan.Seek) sink.Copy(plan.SeekFrame.Bytes.data(), plan.SeekFrame.Size());
    for (int32_t s = 0; s < plan.SilenceBegin; ++s)
        sink.Copy(model.SilentFrame.data(), plan.SilentSize);

    for (int32_t i = 0; i < plan.FrameCount; ++i) {
        // i counts written frames and drives fades and progress, k finds the frame in the table.
        // After a trim of 10, i 0 is frame 10 and a fade-in still starts there.
        const int32_t k = plan.FirstFrame + i;
        const TFrameInfo& info = model.Frames[k];
        const uint32_t len = plan.FrameLength(model, k);
        const uint8_t* source = view + info.Offset;
        // Where the steps come to 0, as between two fades without amplification, the frame goes
        // out straight from the view.
        const int steps = plan.GainsApply ? FrameGainSteps(plan.Gain, i) : 0;
        if (steps == 0) {
            sink.FromView(source, len);
        } else {
            // The frame's own bytes pass through the work buffer; bytes that
            // follow it (without cleanup) come straight from the view.
            const uint32_t own = std::min({info.Size, len, WorkBufferSize});
            // own is never more than len, so the remainder passed on below cannot wrap, and never
            // more than WorkBufferSize, so it fits into the staging buffer.
            uint8_t* buffer = sink.Stage(own);
            std::memcpy(buffer, source, own);
            // Has to happen before the next call to the sink, which may already write the buffer
            // out.
            ChangeWrittenFrameGain(buffer, own, model, k, plan, steps);
            sink.FromViewAfterChange(source + own, len - own);
        }
        pump.Frame(i);
    }

    for (int32_t s = 0; s < plan.SilenceEnd; ++s)
        sink.Copy(model.SilentFrame.data(), plan.SilentSize);
    if (model.Lyrics3Size > 0) sink.FromView(view + model.Lyrics3Offset, model.Lyrics3Size);
    if (model.APETagSize > 0) sink.FromView(view + model.APETagOffset, model.APETagSize);
    // Holds the new tag only because WriteOutput calls PrepareID3v1Tag before it starts writing.
    if (plan.WriteID3v1) sink.Copy(model.ID3v1Tag.data(), plan.ID3v1Length);
    sink.Finish();
    // Compares what was handed to the sink with the plan, so a piece added in one place but not in
    // the other is noticed at once.
    if (sink.Written() != plan.OutputSize)
        AssertionFailed("UnitWriter", "the output differs from its planned size");
}

// Creates (or empties) the output file, refusing the source itself in any
// spelling: opened without truncation first, so the source is never cut.
TFileHandle CreateOutputFile(const std::string& path, const std::string& sourcePath) {
    TFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!file.IsOpen()) DiskError("创建文件失败 \"" + path + "\"", errno);
    struct stat out {
    }, source{};
    // Device and inode identify the file itself, so a link to the source is recognised although
    // its path differs.
    if (::fstat(file.Get(), &out) == 0 && ::stat(sourcePath.c_str(), &source) == 0 &&
        out.st_dev == source.st_dev && out.st_ino == source.st_ino)
        throw TUserError(SaveAsOntoSourceText);
    if (::ftruncate(file.Get(), 0) != 0) DiskError("创建文件失败 \"" + path + "\"", errno);
    return file;
}

// Makes the model match the file after an in-place save that stays open. It takes the first count
// entries of the frame table to be the written frames already, and it adds no entries for silence,
// which is why WriteOutput calls it only when none was added.
void UpdateModelAfterSave(TFileModel& model, const TOutputPlan& plan, int32_t crcErrors) {
    auto& frames = model.Frames;
    const int32_t count = plan.FrameCount;
    // Room for the written frames, the sentinel at index count and one entry more.
    if (frames.size() < static_cast<size_t>(count) + 2)
        frames.resize(static_cast<size_t>(count) + 2);
    if (plan.IncompleteLast) {
        // The kept incomplete frame stays the end sentinel it was.
        model.FrameCount = count - 1;
        model.LastFrameIncomplete = true;
        // With count 101, FrameCount becomes 100, entry 100 stays the incomplete frame, and entry
        // 101 marks where its bytes end.
        const TFrameInfo& last = frames[count - 1];
        frames[count] = TFrameInfo{};
        frames[count].Offset = last.Offset + last.Size;
    } else {
        model.FrameCount = count;
        model.LastFrameIncomplete = false;
        frames[count] = TFrameInfo{};
        // The sentinel takes the offset at which the frames end in the new file.
        frames[count].Offset = static_cast<uint32_t>(plan.FramesEnd());
    }
    model.FileSize = static_cast<uint32_t>(plan.OutputSize);
    model.RIFFHeaderSize = plan.RIFFLength;
    model.ID3v1Size = plan.WriteID3v1 ? plan.ID3v1Length : 0;
    // A dropped tag is reset as a whole so that no old TLEN position survives. A kept tag changes
    // only its size, since TLENOffset counts from the tag's start and holds wherever the tag lies.
    if (plan.ID3v2Length == 0)
        model.ID3v2 = TID3v2{};
    else
        model.ID3v2.Size = static_cast<int32_t>(plan.ID3v2Length);
    model.Lyrics3Offset = model.Lyrics3Size > 0 ? static_cast<uint32_t>(plan.Lyrics3Target) : 0;
    model.APETagOffset = model.APETagSize > 0 ? static_cast<uint32_t>(plan.APETarget) : 0;
    model.JunkBeforeAudio = false;
    model.Rescanned = false;
    model.MissingHeaderCount = 0;
    model.CRCErrorCount = crcErrors;
    // The seek frame written is the file's seek frame now.
    model.HasVBRHeader = plan.Seek;
    model.HasXing = model.HasInfo = false;
    if (plan.Seek) {
        model.VBRFrameHeader = plan.SeekFrame.Header;
        model.VBRFrame = plan.SeekFrame.Bytes;
        const uint32_t p = plan.SeekFrame.Header.MainDataOffset;
        // The four bytes are compared only if they lie inside the frame buffer; otherwise both
        // flags stay false, as they do for any other content.
        if (p + 4 <= MaxFrameSize) {
            model.HasXing = std::memcmp(&plan.SeekFrame.Bytes[p], "Xing", 4) == 0;
            model.HasInfo = std::memcmp(&plan.SeekFrame.Bytes[p], "Info", 4) == 0;
        }
    }
}

} // namespace

// A scanned frame brings its side-information offset and CRC from the frame table. The truncated
// last frame has no such record, so both are worked out here from its own bytes before its gains
// change.
bool ChangeWrittenFrameGain(uint8_t* frame, uint32_t size, const TFileModel& model, int32_t k,
                            const TOutputPlan& plan, int steps) {
    const TFrameInfo& info = model.Frames[k];
    if (!(plan.IncompleteLast && k == plan.LastFrame))
        return ChangeFrameGain(frame, size, info.SideInfoOffset, info.CRC, model.FirstHeader,
                               plan.Layout, steps);
    // The truncated last frame was never decoded by the scanner.
    if (size < 6) return true;
    const uint32_t word = ReadWord(frame);
    TFrameHeader own{};
    // A last frame that does not decode, differs in layer or version, or is cut off before its
    // main data stays unchanged and is reported as having no CRC error.
    if ((word & SyncMask) != SyncMask || !DecodeFrameHeader(own, word) || own.Layer != Layer3 ||
        own.Version != model.FirstHeader.Version || own.MainDataOffset > size)
        return true;
    // Must be computed before the gains change: ChangeFrameGain compares it with the stored CRC to
    // decide whether to renew that.
    const uint16_t recorded = own.HasCRC ? FrameCRC(own, frame, size) : 0;
    return ChangeFrameGain(frame, size, own.SideInfoOffset, recorded, model.FirstHeader,
                           plan.Layout, steps);
}

TWritePump::TWritePump(TCaller& caller, bool showProgress, int32_t total)
    : caller_(caller), progress_(caller), show_(showProgress) {
    if (show_) progress_.SetTotal(total);
    Guard(&TWritePump::Show, 0);
}

void TWritePump::Show(int32_t i) {
    if (show_) progress_.Show(i);
}

void TWritePump::Pump(int32_t) {
    caller_.ProcessMessages();
}

// Runs one window step and keeps its exception instead of letting it stop the write midway, which
// would leave a half-written file. After the first one, further steps are skipped, so progress
// stands still while the writing goes on.
void TWritePump::Guard(void (TWritePump::*step)(int32_t), int32_t value) {
    if (held_) return;
    try {
        (this->*step)(value);
    } catch (...) {
        held_ = std::current_exception();
    }
}

void TWritePump::Frame(int32_t i) {
    Guard(&TWritePump::Show, i);
    // Lets messages through at i 1023, 2047 and so on, not at the very first frame.
    if (i % PumpInterval == PumpInterval - 1) Guard(&TWritePump::Pump, i);
}

void TWritePump::Done(int32_t total) {
    Guard(&TWritePump::Show, total);
}

void TWritePump::RethrowHeld() {
    // Emptying held_ first means that a second call does nothing.
    if (held_) std::rethrow_exception(std::exchange(held_, nullptr));
}

// Stops the preview, builds the plan, and returns early when an in-place save would change
// nothing. A new file or memory target is streamed from a mapping of the source; an in-place save
// reserves space, moves the bytes and then changes the gains. Failures throw. Once the save
// commands are disabled, each path ends by enabling them, closing the file or announcing the
// updated model.
TWriteResult WriteOutput(TFileModel& model, const TSettings& settings,
                         const TSizeEstimate& estimate, int tagsEnabled,
                         const TWriteArguments& args, TCaller& caller, TWriteWindow* window) {
    // Takes the place of a missing window, so the calls below need no null test.
    TWriteWindow quiet;
    TWriteWindow& win = window ? *window : quiet;
    win.StopPreview();
    if (args.MemoryTarget.data() && !args.OutputPath.empty())
        AssertionFailed("UnitWriter", "both an output file and a memory target");
    if (args.SourcePath.empty()) AssertionFailed("UnitWriter", "no source file");

    TOutputPlan plan = BuildPlan(model, settings, estimate, tagsEnabled, args);
    const TOutputTarget target = plan.Target;
    const bool inPlace = target == TOutputTarget::InPlace;
    TWriteResult result;
    result.OutputFrames = static_cast<int32_t>(plan.OutputFrames);
    result.DurationMs = plan.DurationMs;
    result.FinalPath = inPlace ? args.SourcePath : args.OutputPath;

    // Comes before the ID3v1 tag is prepared, so a skipped save leaves the model and the file as
    // they were.
    if (inPlace && NothingChanges(model, settings, plan, args)) {
        result.Skipped = true;
        result.Action =
            settings.CheckBoxCloseAfterSave ? TWindowAction::CloseFile : TWindowAction::KeepOpen;
        if (result.Action == TWindowAction::CloseFile) win.CloseFile();
        return result;
    }
    // Refuses a target that is too small before any byte is copied; the sink's own test would stop
    // halfway.
    if (target == TOutputTarget::Memory && plan.OutputSize > args.MemoryTarget.size())
        throw TUserError(MemoryTooSmallText);

    if (args.WithID3v1) {
        const std::string editName =
            args.EditName.empty() ? BaseName(args.SourcePath) : args.EditName;
        // Fills model.ID3v1Tag, which both write paths read later. It is given the tag length by
        // the same rule that BuildPlan uses.
        PrepareID3v1Tag(model.ID3v1Tag, ID3v1OutputLength(settings, model.ID3v1Size, tagsEnabled),
                        settings, editName);
    }

    if (!inPlace) {
        TMappedFile view = MapFile(args.SourcePath, false, nullptr, caller.Messages());
        // The frame offsets in the model belong to the file as it was read; with another length
        // they could point to the wrong bytes or past the mapping.
        if (view.Size() != model.FileSize) throw TUserError(SourceChangedText);
        ::madvise(view.Data(), view.Size(), MADV_SEQUENTIAL);
        win.SetSaveCommandsEnabled(false);
        TWritePump pump(caller, args.ShowProgress, plan.FrameCount);
        try {
            if (target == TOutputTarget::Memory) {
                TOutputSink sink(args.MemoryTarget);
                WriteNewTarget(sink, view.Data(), model, plan, pump);
                result.BytesWritten = sink.Written();
                result.Value = sink.Written();
            } else {
                TFileHandle file = CreateOutputFile(args.OutputPath, args.SourcePath);
                TOutputSink sink(file.Get());
                WriteNewTarget(sink, view.Data(), model, plan, pump);
                result.BytesWritten = sink.Written();
                // Closed by hand because a write error can surface as late as the close, and a
                // destructor could not report it.
                if (const int error = file.Close(); error != 0) DiskError("写入文件出错", error);
            }
            pump.Done(plan.FrameCount);
            // A held exception comes out only now, with the output complete. It then goes through
            // the handler below like a failed write.
            pump.RethrowHeld();
        } catch (...) {
            if (args.CloseAfter)
                win.CloseFile();
            else
                win.SetSaveCommandsEnabled(true);
            throw;
        }
        result.Action = args.CloseAfter ? TWindowAction::CloseFile : TWindowAction::EnableCommands;
        if (args.CloseAfter)
            win.CloseFile();
        else
            win.SetSaveCommandsEnabled(true);
        return result;
    }

    // In place. Every check comes before the first byte moves; the space is
    // reserved before the view is made; a failure up to the passes leaves the
    // file as it was, cut back to its old size.
    const uint64_t viewSize = std::max<uint64_t>(model.FileSize, plan.OutputSize);
    // Checked against the planned length before the file is touched, and again below against the
    // length really mapped.
    CheckInPlaceLayout(model, plan, viewSize);
    // UpdateModelAfterSave neither adds silence frames to the table nor changes the path, so with
    // added silence or a possible rename the model would no longer fit and the file is closed
    // instead.
    const bool keepModel = !args.CloseAfter && args.SilenceBegin == 0 && args.SilenceEnd == 0 &&
                           !settings.CheckBoxSave_WithTime;
    const TFileStamp stamp =
        ReserveInPlace(args.SourcePath, model.FileSize, plan.OutputSize, caller.Messages());
    // Declared outside the try block so that the handler can unmap it before the file is cut back;
    // touching mapped pages behind a file's new end raises a bus error.
    TMappedFile view;
    try {
        view = MapFile(args.SourcePath, true, nullptr, caller.Messages());
        if (view.Size() != viewSize) throw TUserError(SourceChangedText);
        CheckInPlaceLayout(model, plan, view.Size());
    } catch (...) {
        view.Unmap();
        CutBack(args.SourcePath, model.FileSize, stamp);
        throw;
    }

    win.SetSaveCommandsEnabled(false);
    TWritePump pump(caller, args.ShowProgress, plan.FrameCount);
    TInPlaceOutcome outcome;
    try {
        // The moves go through the view; the frames whose gains change are
        // then written through the file, which costs far less than a page
        // fault for every page of the view.
        RunInPlaceMoves(view.Data(), model, plan, model.ID3v1Tag);
        // The moves are flushed before the gain pass opens the same file through a descriptor.
        view.Flush();
        TFileHandle file(::open(args.SourcePath.c_str(), O_RDWR | O_CLOEXEC));
        if (!file.IsOpen()) DiskError("写入文件出错", errno);
        outcome = RunInPlaceGains(view.Data(), file.Get(), model, plan, keepModel, pump);
        if (const int error = file.Close(); error != 0) DiskError("写入文件出错", error);
        pump.Done(plan.FrameCount);
        // The view may be longer than the output, so it is released before FinishInPlace receives
        // the final size.
        view.Unmap();
        FinishInPlace(args.SourcePath, plan.OutputSize, settings.CheckBoxPreserveDate,
                      model.FileTime);
        pump.RethrowHeld();
    } catch (...) {
        // Bytes may have moved by now, so cutting the file back would not restore it and the model
        // no longer describes it. The file is therefore closed; this also happens when only a held
        // window exception is thrown.
        view.Unmap();
        win.CloseFile();
        throw;
    }
    result.Value = plan.OutputSize;
    result.BytesWritten = plan.OutputSize;
    // Comes after the file is finished. keepModel is false with this setting, so no open model is
    // left with the old path.
    if (settings.CheckBoxSave_WithTime) {
        if (auto renamed =
                AppendDurationToPath(args.SourcePath, model.FirstHeader, plan.OutputFrames))
            result.FinalPath = RenameSaved(args.SourcePath, *renamed);
    }
    if (keepModel) {
        // The model is brought up to date before the window hears of it, so the window never reads
        // old figures.
        UpdateModelAfterSave(model, plan, outcome.CRCErrors);
        result.Action = TWindowAction::KeepOpen;
        win.FileModelUpdated();
    } else {
        result.Action = TWindowAction::CloseFile;
        win.CloseFile();
    }
    return result;
}

TWriteArguments SaveArguments(const TFileModel& model, const TSettings& settings,
                              const TSizeEstimate& estimate, const std::string& outputPath,
                              int32_t beginTrim, int32_t endTrim, int gainSteps, int fadeInPos,
                              int fadeOutPos) {
    // The silence counts and the incomplete-frame flag are taken from the estimate, so one made
    // for other trims would give a wrong frame count.
    if (!estimate.Valid || estimate.BeginTrim != beginTrim || estimate.EndTrim != endTrim)
        AssertionFailed("UnitWriter", "the size estimate is not current");
    TWriteArguments a;
    a.SourcePath = model.Path;
    a.OutputPath = outputPath;
    a.EditName = BaseName(model.Path);
    a.CloseAfter = settings.CheckBoxCloseAfterSave;
    a.WithSeekHeader = true;
    a.WithID3v1 = true;
    a.KeepID3v2 = settings.CheckBoxKeepID3v2;
    a.Cleanup = settings.CheckBoxCleanup;
    a.SilenceBegin = estimate.SilenceFramesBegin;
    a.SilenceEnd = estimate.SilenceFramesEnd;
    const bool layer3 = model.FirstHeader.Layer == Layer3;
    // Other layers get zeros, so a gain setting left over from another file cannot keep
    // NothingChanges from recognising an unchanged save.
    a.GainSteps = layer3 ? gainSteps : 0;
    a.FadeInPos = layer3 ? fadeInPos : 0;
    a.FadeOutPos = layer3 ? fadeOutPos : 0;
    a.FirstFrame = beginTrim;
    // Complete frames only; MakeGainPlan halves this range to cap the fades, while FrameCount also
    // includes a kept incomplete frame.
    a.RangeLength = model.FrameCount - beginTrim - endTrim;
    a.FrameCount = a.RangeLength + estimate.KeepIncompleteFrame;
    a.ShowProgress = true;
    return a;
}

} // namespace mivelo
