#include "edit/OutputWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/ByteOrder.h"
#include "base/PathName.h"
#include "edit/InPlaceUpdate.h"
#include "edit/KeptLameTag.h"
#include "edit/OutputPlan.h"
#include "edit/OutputTags.h"
#include "edit/SaveJournal.h"
#include "edit/SaveJournalChanges.h"
#include "edit/SaveJournalMoves.h"
#include "edit/SaveNames.h"
#include "edit/WritePump.h"
#include "io/DiskIO.h"
#include "io/FileHandle.h"
#include "io/FileLock.h"
#include "io/MapFile.h"
#include "io/ReplacingFile.h"
#include "io/WriteErrors.h"
#include "settings/SettingsModel.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

// A frame whose gains change is copied into a work buffer of this size.
constexpr uint32_t WorkBufferSize = 65536;

// Where the output goes: a file or the memory target. Bytes of the mapped
// source that follow each other are written with one call straight from the
// view; changed frames and small pieces are gathered in a staging buffer.
class TOutputSink {
public:
    TOutputSink(int fd, const TMessageTable& messages)
        : fd_(fd), messages_(&messages), staging_(StagingSize) {}
    explicit TOutputSink(std::span<uint8_t> memory) : memory_(memory), toMemory_(true) {}

    void FromView(const uint8_t* p, uint64_t n) {
        if (n == 0) return;
        written_ += n;
        if (toMemory_) return std::memcpy(MemoryRoom(n), p, n), void();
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
        if (staging_.size() - staged_ < n) FlushStaging();
        uint8_t* p = staging_.data() + staged_;
        staged_ += n;
        return p;
    }
    void Finish() {
        FlushRun();
        FlushStaging();
    }
    uint64_t Written() const { return written_; }
    // Rewrites n bytes already written at offset (after Finish).
    void Patch(uint64_t offset, const uint8_t* p, uint32_t n) {
        if (toMemory_) return std::memcpy(memory_.data() + offset, p, n), void();
        if (const int error = disk::WriteAt(fd_, p, n, offset)) WriteFailed(*messages_, error);
    }

private:
    static constexpr size_t StagingSize = 1 << 20;
    static constexpr uint64_t SmallPiece = 64 * 1024;
    static constexpr uint64_t LongRun = 4u << 20;

    uint8_t* MemoryRoom(uint64_t n) {
        if (memoryUsed_ + n > memory_.size()) throw TUserError(MemoryTooSmallText);
        uint8_t* p = memory_.data() + memoryUsed_;
        memoryUsed_ += n;
        return p;
    }
    void StageCopy(const uint8_t* p, uint64_t n) {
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
        if (runLength_ >= LongRun) MapRun();
        if (runLength_ > 0) Write(run_, runLength_);
        run_ = nullptr;
        runLength_ = 0;
    }
    // The write would otherwise fault the source's pages in one by one
    // inside the kernel's copy, which costs more than the copy itself.
    void MapRun() const { MapPagesOf(run_, runLength_); }
    void FlushStaging() {
        if (staged_ > 0) Write(staging_.data(), staged_);
        staged_ = 0;
    }
    void Write(const uint8_t* p, uint64_t n) {
        if (const int error = disk::Write(fd_, p, n)) WriteFailed(*messages_, error);
    }

    int fd_ = -1;
    const TMessageTable* messages_ = nullptr;
    std::span<uint8_t> memory_{};
    bool toMemory_ = false;
    uint64_t memoryUsed_ = 0;
    std::vector<uint8_t> staging_;
    size_t staged_ = 0;
    const uint8_t* run_ = nullptr;
    uint64_t runLength_ = 0;
    uint64_t written_ = 0;
};

// An in-place save that would give the file back as it is. Beyond equal
// sizes and no gain change, the output must consist of the source's own
// pieces in their own places: the same frames from the first, no silence, a
// seek frame exactly where the source had one, no new wrapper, the tags kept.
bool NothingChanges(const TFileModel& model, const TSettings& settings, const TOutputPlan& plan) {
    const int32_t allFrames = model.FrameCount + (model.LastFrameIncomplete ? 1 : 0);
    const TOutputRequest& r = plan.Request;
    return plan.OutputSize == model.FileSize && r.GainSteps == 0 && r.FadeInPos == 0 &&
           r.FadeOutPos == 0 && settings.RadioButtonID3Remove == ID3v1Remove &&
           model.ID3v1Size == 0 && (model.ID3v2.Size == 0 || settings.CheckBoxKeepID3v2) &&
           !settings.CheckBoxSave_WithTime && !plan.SeekChanged && plan.FirstFrame == 0 &&
           plan.FrameCount == allFrames && plan.SilenceBegin == 0 && plan.SilenceEnd == 0 &&
           plan.Seek == model.HasVBRHeader && plan.RIFFLength == 0 && model.RIFFHeaderSize == 0 &&
           plan.ID3v2Length == LeadingID3v2Size(model);
}

void WriteID3v2(TOutputSink& sink, const uint8_t* view, const TFileModel& model,
                const TOutputPlan& plan) {
    const uint8_t* tag = view + plan.ID3v2Source;
    const TID3v2& id3 = model.ID3v2;
    if (id3.TLENLength > 256) AssertionFailed("TLEN text longer than 256");
    if (id3.TLENLength > 0 && id3.TLENOffset >= 0 &&
        uint64_t{static_cast<uint32_t>(id3.TLENOffset)} + static_cast<uint32_t>(id3.TLENLength) <=
            plan.ID3v2Length) {
        const auto offset = static_cast<uint32_t>(id3.TLENOffset);
        const auto length = static_cast<uint32_t>(id3.TLENLength);
        uint8_t text[256];
        std::memcpy(text, tag + offset, length);
        if (NewTLENText(text, id3.TLENLength, id3.TLENEncoding, plan.DurationMs)) {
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
    uint8_t header[RIFFHeaderLength];
    if (plan.RIFFLength > 0) {
        BuildOutputRIFFHeader(header, model, plan);
        sink.Copy(header, RIFFDataChunkAt);
        sink.FromView(view + model.RIFFListOffset, plan.RIFFListLength);
        if (plan.ID3v2Length > 0) {
            uint8_t chunk[RIFFChunkHeader] = {'i', 'd', '3', ' '};
            WriteWord(chunk + 4, plan.ID3v2Length);
            sink.Copy(chunk, RIFFChunkHeader);
        }
    }
    if (plan.ID3v2Length > 0 && !plan.Request.OwnID3v2.empty()) {
        sink.Copy(plan.Request.OwnID3v2.data(), plan.ID3v2Length);
    } else if (plan.ID3v2Length > 0) {
        WriteID3v2(sink, view, model, plan);
    }
    if (plan.RIFFLength > 0) {
        const uint8_t pad = 0;
        if (plan.ID3v2Length & 1) sink.Copy(&pad, 1); // chunks are padded to even sizes
        sink.Copy(header + RIFFDataChunkAt, RIFFChunkHeader);
    }
    if (plan.Seek) sink.Copy(plan.SeekFrame.Bytes.data(), plan.SeekFrame.Size());
    TMusicCRC music(plan.LameTagOffset != 0);
    const int32_t plain = PlainLeadingSilence(plan);
    for (int32_t s = 0; s < plain; ++s) sink.Copy(model.SilentFrame.data(), plan.SilentSize);
    music.AddRepeated(model.SilentFrame.data(), plan.SilentSize, plain);
    sink.Copy(plan.LeadIn.data(), plan.LeadIn.size());
    music.Add(plan.LeadIn.data(), plan.LeadIn.size());

    for (int32_t i = 0; i < plan.FrameCount; ++i) {
        const int32_t k = plan.FirstFrame + i;
        const TFrameInfo& info = model.Frames[k];
        const uint32_t len = plan.FrameLength(model, k);
        const uint8_t* source = view + info.Offset;
        const int steps = plan.GainsApply ? FrameGainSteps(plan.Gain, i + plan.GainOffset) : 0;
        if (steps == 0) {
            sink.FromView(source, len);
            music.AddFromView(source, len);
        } else {
            // The frame's own bytes pass through the work buffer; bytes that
            // follow it (without cleanup) come straight from the view.
            const uint32_t own = std::min({info.Size, len, WorkBufferSize});
            uint8_t* buffer = sink.Stage(own);
            std::memcpy(buffer, source, own);
            ChangeWrittenFrameGain(buffer, own, model, k, plan, steps);
            music.Add(buffer, own);
            music.AddFromView(source + own, len - own);
            sink.FromViewAfterChange(source + own, len - own);
        }
        pump.Frame(i);
    }

    for (int32_t s = 0; s < plan.SilenceEnd; ++s)
        sink.Copy(model.SilentFrame.data(), plan.SilentSize);
    music.AddRepeated(model.SilentFrame.data(), plan.SilentSize, plan.SilenceEnd);
    // Before the long write: the CRC's threads map the source's pages as
    // they read them, side by side.
    const uint16_t musicCRC = music.Enabled() ? music.Value() : 0;
    for (const TTailBlock& block : TailBlocks(model, plan))
        if (block.Size > 0) sink.FromView(view + block.Source, block.Size);
    if (plan.WriteID3v1)
        sink.Copy(plan.Request.OwnID3v1 ? plan.Request.OwnID3v1->data() : model.ID3v1Tag.data(),
                  plan.ID3v1Length);
    sink.Finish();
    if (sink.Written() != plan.OutputSize)
        AssertionFailed("the output differs from its planned size");
    if (music.Enabled()) {
        TSeekFrame seek = plan.SeekFrame;
        FinishLameTag(seek, plan.LameTagOffset, musicCRC);
        sink.Patch(LameCRCsOffset(plan), &seek.Bytes[plan.LameTagOffset + LameMusicCRCAt], 4);
    }
}

// The file is still the one the model describes: the same file, unchanged
// since it was analysed (a model without an identity is not checked).
bool SameFileAsAnalysed(const TFileModel& model, int fd) {
    if (model.Identity == TFileIdentity{}) return true;
    return IdentityOf(fd) == model.Identity;
}

// In place: the music CRC of the frames as they will lie in the file, and the
// tag CRC with it, as one more step of the save; the plan's seek frame
// becomes what the file will hold.
void PutLameCRCs(TInPlaceOps& ops, TOutputPlan& plan, uint16_t musicCRC) {
    FinishLameTag(plan.SeekFrame, plan.LameTagOffset, musicCRC);
    ops.PutOver(LameCRCsOffset(plan), &plan.SeekFrame.Bytes[plan.LameTagOffset + LameMusicCRCAt],
                4);
}

void UpdateModelAfterSave(TFileModel& model, const TOutputPlan& plan, int32_t crcErrors) {
    auto& frames = model.Frames;
    const int32_t count = plan.FrameCount;
    if (frames.size() < static_cast<size_t>(count) + 2)
        frames.resize(static_cast<size_t>(count) + 2);
    if (plan.IncompleteLast) {
        // The kept incomplete frame stays the end sentinel it was.
        model.FrameCount = count - 1;
        model.LastFrameIncomplete = true;
        const TFrameInfo& last = frames[count - 1];
        frames[count] = TFrameInfo{};
        frames[count].Offset = last.Offset + last.Size;
    } else {
        model.FrameCount = count;
        model.LastFrameIncomplete = false;
        frames[count] = TFrameInfo{};
        frames[count].Offset = static_cast<uint32_t>(plan.FramesEnd());
    }
    model.FileSize = static_cast<uint32_t>(plan.OutputSize);
    // A WAV output's tag is its id3 chunk, before the data chunk.
    const bool tagChunk = plan.RIFFLength > 0 && plan.ID3v2Length > 0;
    model.RIFFHeaderSize = plan.RIFFLength + (tagChunk ? plan.ID3v2Length : 0);
    model.RIFFListOffset = plan.RIFFListLength > 0 ? RIFFDataChunkAt : 0;
    model.RIFFListLength = plan.RIFFListLength;
    model.RIFFDataEnd = 0; // the output's chunks lie before its data
    model.AppendedID3v2Size = plan.AppendedID3v2Length;
    model.AppendedID3v2Offset =
        plan.AppendedID3v2Length > 0 ? static_cast<uint32_t>(plan.AppendedID3v2Target) : 0;
    model.ID3v2Offset = plan.ID3v2Target();
    model.ID3v2InRIFFChunk = tagChunk;
    model.ID3v1Size = plan.WriteID3v1 ? plan.ID3v1Length : 0;
    if (plan.ID3v2Length == 0) {
        model.ID3v2 = TID3v2{};
        model.SecondID3v2Size = 0;
    } else {
        model.ID3v2.Size = static_cast<int32_t>(plan.ID3v2Length - model.SecondID3v2Size);
    }
    model.Lyrics3Offset = model.Lyrics3Size > 0 ? static_cast<uint32_t>(plan.Lyrics3Target) : 0;
    model.APETagOffset = model.APETagSize > 0 ? static_cast<uint32_t>(plan.APETarget) : 0;
    model.JunkBeforeAudio = false;
    model.Rescanned = false;
    model.MissingHeaderCount = 0;
    model.LeftOut = {};
    std::erase_if(model.StreamChanges, [&](TStreamChange& c) {
        c.Frame -= plan.FirstFrame;
        return c.Frame <= 0 || c.Frame >= count;
    });
    model.StreamChangeCount = static_cast<int32_t>(model.StreamChanges.size());
    model.CRCErrorCount = crcErrors;
    // The seek frame written is the file's seek frame now.
    model.HasVBRHeader = plan.Seek;
    model.HasXing = model.HasInfo = false;
    if (plan.Seek) {
        model.VBRFrameHeader = plan.SeekFrame.Header;
        model.VBRFrame = plan.SeekFrame.Bytes;
        const uint32_t p = plan.SeekFrame.Header.MainDataOffset;
        if (p + 4 <= MaxFrameSize) {
            model.HasXing = std::memcmp(&plan.SeekFrame.Bytes[p], "Xing", 4) == 0;
            model.HasInfo = std::memcmp(&plan.SeekFrame.Bytes[p], "Info", 4) == 0;
        }
    }
}

void CheckTarget(const TWriteTarget& args, const TOutputPlan& planned) {
    if (args.MemoryTarget.data() && !args.OutputPath.empty())
        AssertionFailed("both an output file and a memory target");
    if (args.SourcePath.empty()) AssertionFailed("no source file");
    if ((args.Target() == TOutputTarget::Memory) != planned.Request.ToMemory)
        AssertionFailed("the plan is not laid out for its target");
    if (planned.OutputFrameCount <= 0) throw TUserError(EmptyOutputText);
    if (planned.OutputFrameCount > INT32_MAX || planned.OutputSize > MaxFileSize)
        throw TUserError(TooLargeText);
}

// The figures every result carries, whatever its target.
TWriteResult ResultOf(const TOutputPlan& plan, const TWriteTarget& args) {
    TWriteResult result;
    result.OutputFrames = static_cast<int32_t>(plan.OutputFrames);
    result.DurationMs = plan.DurationMs;
    result.FinalPath = args.Target() == TOutputTarget::InPlace ? args.SourcePath : args.OutputPath;
    return result;
}

void OutputBegins(const TWriteHooks& hooks) {
    if (hooks.OutputBegins) hooks.OutputBegins();
}

void PrepareID3v1(TFileModel& model, const TSettings& settings, const TOutputPlan& plan,
                  const TWriteTarget& args) {
    if (!plan.Request.WithID3v1) return;
    const std::string editName =
        args.EditName.empty() ? FileNameOf(args.SourcePath) : args.EditName;
    PrepareID3v1Tag(model.ID3v1Tag,
                    ID3v1OutputLength(settings, model.ID3v1Size, plan.Request.TagsEnabled),
                    settings, editName);
}

// An in-place save that would give the file back as it is: nothing is written.
TWriteResult SkippedSave(const TOutputPlan& plan, const TWriteTarget& args,
                         const TSettings& settings) {
    TWriteResult result = ResultOf(plan, args);
    result.Skipped = true;
    result.Action =
        settings.CheckBoxCloseAfterSave ? TAfterWrite::CloseFile : TAfterWrite::FileAsItWas;
    return result;
}

// ---- a new target: the memory buffer or a new file -----------------------

// The source mapped for a copy, checked to be still the file the model
// describes; the plan's lead-in silence is taken from it.
struct TCopySource {
    TMappedFile View;
    TFileIdentity Identity;
};

TCopySource MapCopySource(const TFileModel& model, TOutputPlan& plan, const std::string& path,
                          const TMessageTable& messages) {
    TMappedFile view = MapFile(path, false, nullptr, messages);
    if (view.Size() != model.FileSize || !SameFileAsAnalysed(model, view.Handle()))
        throw TUserError(FileChangedText);
    const TFileIdentity identity = IdentityOf(view.Handle());
    ::madvise(view.Data(), view.Size(), MADV_SEQUENTIAL);
    plan.LeadIn = LeadInSilence(model, view.Data(), view.Size(), plan);
    return {std::move(view), identity};
}

// A new target's result once its bytes are out. The source's mapping, as long
// as the file, goes down meanwhile.
TWriteResult NewTargetWritten(TCopySource& source, const TOutputPlan& plan,
                              const TWriteTarget& args, uint64_t written) {
    TWriteResult result = ResultOf(plan, args);
    result.BytesWritten = written;
    result.Action = args.CloseAfter ? TAfterWrite::CloseFile : TAfterWrite::FileAsItWas;
    UnmapInBackground(std::move(source.View));
    return result;
}

TWriteResult WriteToMemory(TFileModel& model, TOutputPlan& plan, const TWriteTarget& args,
                           TCaller& caller, const TWriteHooks& hooks) {
    TCopySource source = MapCopySource(model, plan, args.SourcePath, caller.Messages());
    OutputBegins(hooks);
    TWritePump pump(caller, args.ShowProgress, plan.FrameCount);
    TOutputSink sink(args.MemoryTarget);
    WriteNewTarget(sink, source.View.Data(), model, plan, pump);
    pump.Done(plan.FrameCount);
    pump.RethrowHeld();
    TWriteResult result = NewTargetWritten(source, plan, args, sink.Written());
    result.Value = sink.Written();
    return result;
}

TWriteResult WriteNewFile(TFileModel& model, TOutputPlan& plan, const TWriteTarget& args,
                          TCaller& caller, const TWriteHooks& hooks) {
    RefuseSourceAsTarget(args.OutputPath, args.SourcePath);
    TCopySource source = MapCopySource(model, plan, args.SourcePath, caller.Messages());
    OutputBegins(hooks);
    TWritePump pump(caller, args.ShowProgress, plan.FrameCount);
    TReplacingFile file(args.OutputPath);
    file.Reserve(plan.OutputSize, caller.Messages());
    TOutputSink sink(file.Get(), caller.Messages());
    WriteNewTarget(sink, source.View.Data(), model, plan, pump);
    // Bytes read as zeros from a source cut short must not replace anything,
    // nor a copy another program wrote into meanwhile.
    source.View.CheckIntact();
    if (!StillTheFileAt(args.SourcePath, source.View.Handle(), source.Identity))
        throw TUserError(caller.Messages().String(ChangedDuringCopy));
    file.Commit(caller.Messages());
    pump.Done(plan.FrameCount);
    pump.RethrowHeld();
    return NewTargetWritten(source, plan, args, sink.Written());
}

// ---- in place ----------------------------------------------------------

// Called inside a handler of the failure: the update is undone at once, from
// the journal, and the failure raised again. Only when the undo fails too
// does the journal stay for the next opening, and the failure says so.
[[noreturn]] void RollBackAndRethrow(TSaveJournal& journal) {
    const std::string undoFailed = journal.RollBack();
    if (undoFailed.empty()) throw;
    try {
        throw;
    } catch (const TUserError& e) {
        // The failure's own texts kept, in the language they are shown in.
        std::vector<TTextRef> parts = e.Parts();
        if (parts.empty()) parts.push_back({TText::Verbatim, {e.what()}});
        parts.push_back({TText::Verbatim, {"\n" + undoFailed}});
        throw TUserError(std::move(parts));
    } catch (const std::exception& e) {
        throw TUserError(std::string(e.what()) + "\n" + undoFailed);
    }
}

TSaveFacts SaveFactsOf(const TFileModel& model, const TSettings& settings,
                       const TOutputPlan& plan) {
    TSaveFacts facts;
    facts.OldSize = model.FileSize;
    facts.NewSize = plan.OutputSize;
    facts.PreserveDate = settings.CheckBoxPreserveDate;
    facts.NewTime = model.FileTime;
    return facts;
}

// The update itself on the held file: its moves and gain changes planned into
// the journal and carried out.
TInPlaceOutcome RunInPlaceSteps(TSaveJournal& journal, int held, TFileModel& model,
                                TOutputPlan& plan, uint64_t viewSize, bool keepModel,
                                TWritePump& pump, const TMessageTable& messages) {
    const TMappedFile view = MapHeldFile(held, false, messages);
    plan.LeadIn = LeadInSilence(model, view.Data(), model.FileSize, plan);
    TInPlaceOutcome outcome;
    const auto planSteps = [&](TInPlaceOps& ops) {
        RunInPlaceMoves(view.Data(), model, plan, model.ID3v1Tag, ops);
        TMusicCRC music(plan.LameTagOffset != 0);
        music.AddRepeated(model.SilentFrame.data(), plan.SilentSize, PlainLeadingSilence(plan));
        music.Add(plan.LeadIn.data(), plan.LeadIn.size());
        outcome = RunInPlaceGains(view.Data(), model, plan, keepModel, pump, ops, &music);
        music.AddRepeated(model.SilentFrame.data(), plan.SilentSize, plan.SilenceEnd);
        if (music.Enabled()) PutLameCRCs(ops, plan, music.Value());
        view.CheckIntact();
    };
    // A save that moves nothing changes bytes where they stand, journaled in
    // windows as they are gathered; any other is planned whole first.
    if (InPlaceMovesAnything(view.Data(), model, plan)) {
        TMovesSave save(journal, held, viewSize, messages);
        planSteps(save);
        pump.RethrowHeld();
        journal.Reserve(save.Room());
        save.Run();
    } else {
        TChangesSave save(journal, held, view.Data(), viewSize, messages);
        planSteps(save);
        save.Finish();
    }
    pump.Done(plan.FrameCount);
    pump.RethrowHeld();
    return outcome;
}

// The saved file let go: renamed with its length when the settings ask,
// marked changed and open to readers again. Returns where it ends up.
std::string ReleaseSaved(TFileHandle& held, const TFileIdentity& before, TFileModel& model,
                         const TSettings& settings, const TOutputPlan& plan,
                         const std::string& path) {
    std::string finalPath = path;
    if (settings.CheckBoxSave_WithTime) {
        // Only the saved file: not one another program put at its name meanwhile.
        if (auto renamed = AppendDurationToPath(path, model.FirstHeader, plan.OutputFrames);
            renamed && PathNamesFile(path, held.Get()))
            finalPath = RenameSaved(path, *renamed);
    }
    MarkChanged(held.Get(), before.Change);
    model.Identity = IdentityOf(held.Get());
    // A flush of the saved bytes may still hold the file: readers may come now.
    ::flock(held.Get(), LOCK_SH | LOCK_NB);
    held.Close();
    return finalPath;
}

// The file is held with the exclusive lock from the first check to its final
// name; every check comes before the first byte moves, and the steps are
// planned into the journal first.
TWriteResult UpdateInPlace(TFileModel& model, const TSettings& settings, TOutputPlan& plan,
                           const TWriteTarget& args, TCaller& caller, const TWriteHooks& hooks) {
    const uint64_t viewSize = std::max<uint64_t>(model.FileSize, plan.OutputSize);
    CheckInPlaceLayout(model, plan, viewSize);
    const bool keepModel = !args.CloseAfter && plan.SilenceBegin == 0 && plan.SilenceEnd == 0 &&
                           !settings.CheckBoxSave_WithTime;
    const TMessageTable& messages = caller.Messages();
    TFileHandle held = OpenLocked(args.SourcePath, TLockKind::Exclusive, messages);
    disk::Track(held.Get());
    const TFileIdentity before = IdentityOf(held.Get());
    if (before.Size != model.FileSize || !SameFileAsAnalysed(model, held.Get()))
        throw TUserError(FileChangedText);
    TSaveJournal journal(args.SourcePath, held.Get(), SaveFactsOf(model, settings, plan), messages);
    try {
        journal.Grow();
    } catch (...) {
        RollBackAndRethrow(journal);
    }

    OutputBegins(hooks);
    TInPlaceOutcome outcome;
    TWritePump pump(caller, args.ShowProgress, plan.FrameCount);
    try {
        outcome =
            RunInPlaceSteps(journal, held.Get(), model, plan, viewSize, keepModel, pump, messages);
    } catch (...) {
        RollBackAndRethrow(journal);
    }
    TWriteResult result = ResultOf(plan, args);
    result.Value = plan.OutputSize;
    result.BytesWritten = plan.OutputSize;
    result.FinalPath = ReleaseSaved(held, before, model, settings, plan, args.SourcePath);
    if (keepModel) {
        UpdateModelAfterSave(model, plan, outcome.CRCErrors);
        result.Action = TAfterWrite::ModelUpdated;
    } else {
        result.Action = TAfterWrite::CloseFile;
    }
    return result;
}

} // namespace

TWriteResult WriteOutput(TFileModel& model, const TSettings& settings, const TOutputPlan& planned,
                         const TWriteTarget& args, TCaller& caller, const TWriteHooks& hooks) {
    if (hooks.StopPreview) hooks.StopPreview();
    CheckTarget(args, planned);
    TOutputPlan plan = planned;
    BuildPlannedSeekFrame(plan, model, settings);
    const TOutputTarget target = args.Target();
    if (target == TOutputTarget::InPlace) {
        // The in-place update moves the source's own tags; it has no room for others.
        if (!plan.Request.OwnID3v2.empty() || plan.Request.OwnID3v1)
            AssertionFailed("tags of its own for an in-place update");
        if (NothingChanges(model, settings, plan)) return SkippedSave(plan, args, settings);
    }
    if (target == TOutputTarget::Memory && plan.OutputSize > args.MemoryTarget.size())
        throw TUserError(MemoryTooSmallText);
    PrepareID3v1(model, settings, plan, args);
    switch (target) {
    case TOutputTarget::Memory: return WriteToMemory(model, plan, args, caller, hooks);
    case TOutputTarget::NewFile: return WriteNewFile(model, plan, args, caller, hooks);
    case TOutputTarget::InPlace: break;
    }
    return UpdateInPlace(model, settings, plan, args, caller, hooks);
}

TAfterWrite AfterFailedWrite(const TWriteTarget& target) {
    if (target.Target() == TOutputTarget::InPlace || target.CloseAfter)
        return TAfterWrite::CloseFile;
    return TAfterWrite::FileAsItWas;
}

TWriteTarget PartTarget(const TFileModel& model) {
    TWriteTarget t;
    t.SourcePath = model.Path;
    t.EditName = FileNameOf(model.Path);
    t.ShowProgress = false;
    return t;
}

TWriteTarget SaveTarget(const TFileModel& model, const TSettings& settings,
                        const std::string& outputPath) {
    TWriteTarget t;
    t.SourcePath = model.Path;
    t.OutputPath = outputPath;
    t.EditName = FileNameOf(model.Path);
    t.CloseAfter = settings.CheckBoxCloseAfterSave;
    t.ShowProgress = true;
    return t;
}

} // namespace mivelo
