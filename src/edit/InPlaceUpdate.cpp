#include "edit/InPlaceUpdate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/MessageTable.h"
#include "edit/KeptLameTag.h"
#include "edit/OutputTags.h"
#include "edit/WriteErrors.h"
#include "mpeg/FileHandle.h"
#include "mpeg/MapFile.h"
#include "mpeg/UnitCRC.h"
#include "tags/Unit_MP3_RIFF.h"

namespace mivelo {

namespace {

constexpr int32_t PrefetchDistance = 16;
constexpr uint32_t ChangedFrameLimit = 65536;

[[noreturn]] void LayoutFault(const char* what) {
    AssertionFailed("UnitInPlace", what);
}

// Consecutive moves by the same distance, joined into one overlap-safe copy.
// Pieces come in the order they must be moved: toward the end last piece
// first, toward the start first piece first.
class TMoveRun {
public:
    TMoveRun(uint8_t* view, bool towardEnd) : view_(view), towardEnd_(towardEnd) {}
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
        if (count_ > 0) MoveBytes(view_, target_, source_, count_);
        count_ = 0;
    }

private:
    uint8_t* view_;
    bool towardEnd_;
    uint64_t target_ = 0, source_ = 0, count_ = 0;
};

// Changed frames gathered in order and written to the file in large pieces.
class TChangedFrames {
public:
    TChangedFrames(int fd, const TMessageTable& messages)
        : fd_(fd), messages_(messages), buffer_(Capacity) {}

    // Room for the count bytes that go at file offset pos.
    uint8_t* Place(uint64_t pos, uint32_t count) {
        if (used_ > 0 && (pos != start_ + used_ || used_ + count > buffer_.size())) Flush();
        if (used_ == 0) start_ = pos;
        if (count > buffer_.size()) buffer_.resize(count);
        uint8_t* p = buffer_.data() + used_;
        used_ += count;
        return p;
    }
    void Flush() {
        uint64_t done = 0;
        while (done < used_) {
            const ssize_t n = ::pwrite(fd_, buffer_.data() + done, used_ - done,
                                       static_cast<off_t>(start_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) WriteFailed(messages_, n < 0 ? errno : ENOSPC);
            done += static_cast<uint64_t>(n);
        }
        used_ = 0;
    }

private:
    static constexpr size_t Capacity = 4 << 20;
    int fd_;
    const TMessageTable& messages_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t used_ = 0;
};

} // namespace

void MoveBytes(uint8_t* view, uint64_t target, uint64_t source, uint64_t count) {
    if (count > 0 && target != source) std::memmove(view + target, view + source, count);
}

namespace {

TFileTime TimeOf(const struct timespec& t) {
    return {t.tv_sec, t.tv_nsec};
}

struct timespec SpecOf(const TFileTime& t) {
    struct timespec s {};
    s.tv_sec = static_cast<time_t>(t.Seconds);
    s.tv_nsec = static_cast<long>(t.Nanoseconds);
    return s;
}

void Restore(int fd, uint32_t size, const TFileStamp& stamp) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) != size) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, size);
    }
    const struct timespec times[2] = {SpecOf(stamp.Access), SpecOf(stamp.Modify)};
    ::futimens(fd, times);
}

} // namespace

TFileStamp ReserveInPlace(const std::string& path, uint32_t oldSize, uint64_t newSize,
                          const TMessageTable& messages) {
    TFileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.IsOpen()) DiskError(messages.String(AccessDenied), errno);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) DiskError(messages.String(AccessDenied), errno);
    if (static_cast<uint64_t>(st.st_size) != oldSize) throw TUserError(FileChangedText);
    const TFileStamp stamp{TimeOf(st.st_atim), TimeOf(st.st_mtim)};
    // Writing through a shared mapping into space the file does not have
    // (beyond its end, or a hole) would kill the program when the disk is
    // full; reserved beforehand, a full disk is an ordinary error here.
    const uint64_t size = std::max<uint64_t>(oldSize, newSize);
    const int error = ::posix_fallocate(file.Get(), 0, static_cast<off_t>(size));
    if (error == 0) return stamp;
    Restore(file.Get(), oldSize, stamp);
    DiskError(NoDiskSpaceText, error);
}

void CutBack(const std::string& path, uint32_t size, const TFileStamp& stamp) {
    const TFileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.IsOpen()) Restore(file.Get(), size, stamp);
}

void FinishInPlace(const std::string& path, uint64_t size, bool preserveDate, const TFileTime& time,
                   const TMessageTable& messages) {
    TFileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.IsOpen()) throw TUserError(SystemErrorText(errno));
    if (::ftruncate(file.Get(), static_cast<off_t>(size)) != 0)
        throw TUserError(messages.String(WriteError) + " - " + SystemErrorText(errno));
    if (preserveDate) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time.Seconds);
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(time.Nanoseconds);
        if (::futimens(file.Get(), times) != 0) throw TUserError(SystemErrorText(errno));
    }
    if (const int error = file.Close(); error != 0) throw TUserError(SystemErrorText(error));
}

std::string RenameSaved(const std::string& path, const std::string& newPath) {
    if (newPath.empty() || newPath == path) return path;
    // Never over a file that is already there: that one would be lost.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
        return newPath;
    if (errno != EINVAL && errno != ENOSYS) return path;
    if (::link(path.c_str(), newPath.c_str()) != 0) return path;
    if (::unlink(path.c_str()) != 0) {
        ::unlink(newPath.c_str());
        return path;
    }
    return newPath;
}

void CheckInPlaceLayout(const TFileModel& model, const TOutputPlan& plan, uint64_t viewSize) {
    if (viewSize < plan.OutputSize || viewSize < model.FileSize)
        LayoutFault("the view is smaller than the output");
    if (plan.HeadLength != uint64_t{plan.RIFFLength} + plan.ID3v2Length +
                               (plan.Seek ? plan.SeekFrame.Size() : 0) +
                               uint64_t(plan.SilenceBegin) * plan.SilentSize)
        LayoutFault("the head does not end where the first frame goes");
    if (plan.RIFFLength > 0 && plan.ID3v2Length > 0) LayoutFault("a WAV output with an ID3v2 tag");

    // Every piece the passes move must lie inside the file, in the order of
    // the output and without overlapping the next: only then does moving
    // toward the end last piece first, and toward the start first piece
    // first, never overwrite a byte that has not been moved yet.
    uint64_t end = 0;
    const auto piece = [&](uint64_t offset, uint64_t count, const char* what) {
        if (count == 0) return;
        if (offset < end || offset + count > model.FileSize) LayoutFault(what);
        end = offset + count;
    };
    piece(plan.ID3v2Source, plan.ID3v2Length, "the ID3v2 tag lies outside the file");
    if (plan.FrameCount > 0 && plan.ID3v2Length > 0 && plan.RIFFLength == 0 &&
        plan.ID3v2Source + plan.ID3v2Length > model.Frames[plan.FirstFrame].Offset)
        LayoutFault("the ID3v2 tag overlaps the first frame");
    uint64_t target = plan.HeadLength;
    for (int32_t i = 0; i < plan.FrameCount; ++i) {
        const int32_t k = plan.FirstFrame + i;
        const uint32_t len = plan.FrameLength(model, k);
        if (len == 0) LayoutFault("a frame without bytes");
        piece(model.Frames[k].Offset, len, "the frames are out of order or outside the file");
        target += len;
    }
    if (target != plan.FramesEnd()) LayoutFault("the frames do not fill their place");
    uint64_t tail = plan.FramesEnd() + uint64_t(plan.SilenceEnd) * plan.SilentSize;
    for (const TTailBlock& block : TailBlocks(model, plan)) {
        piece(block.Source, block.Size, "a trailing block lies outside the file");
        if (block.Target != tail) LayoutFault("the trailing blocks are out of order");
        tail += block.Size;
    }
    if (plan.ID3v1Target != tail ||
        plan.OutputSize != plan.ID3v1Target + (plan.WriteID3v1 ? plan.ID3v1Length : 0))
        LayoutFault("the tail does not end at the output size");
}

void RunInPlaceMoves(uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                     const TID3v1Tag& id3v1) {
    const auto& frames = model.Frames;

    // Backward pass: what goes later in the file, last piece first.
    {
        TMoveRun run(view, true);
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
    uint64_t headEnd = plan.RIFFLength;
    if (plan.ID3v2Length > 0) {
        MoveBytes(view, headEnd, plan.ID3v2Source, plan.ID3v2Length);
        RewriteTLEN(view + headEnd, plan.ID3v2Length, model.ID3v2, plan.DurationMs);
        headEnd += plan.ID3v2Length;
    }
    if (plan.RIFFLength > 0) BuildOutputRIFFHeader(view, model, plan);
    if (plan.Seek) {
        std::memcpy(view + headEnd, plan.SeekFrame.Bytes.data(), plan.SeekFrame.Size());
        headEnd += plan.SeekFrame.Size();
    }
    for (int32_t s = 0; s < plan.SilenceBegin; ++s, headEnd += plan.SilentSize)
        std::memcpy(view + headEnd, model.SilentFrame.data(), plan.SilentSize);

    // Forward step: what goes earlier, first piece first.
    {
        TMoveRun run(view, false);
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
        std::memcpy(view + pos, model.SilentFrame.data(), plan.SilentSize);
    for (const TTailBlock& block : TailBlocks(model, plan))
        if (block.Size > 0 && block.Target < block.Source)
            MoveBytes(view, block.Target, block.Source, block.Size);
    if (plan.WriteID3v1) std::memcpy(view + plan.ID3v1Target, id3v1.data(), plan.ID3v1Length);
}

TInPlaceOutcome RunInPlaceGains(const uint8_t* view, int fd, TFileModel& model,
                                const TOutputPlan& plan, bool keepModel, TWritePump& pump,
                                TMusicCRC* music) {
    auto& frames = model.Frames;
    TInPlaceOutcome outcome;
    TChangedFrames changed(fd, pump.Messages());
    uint64_t pos = plan.HeadLength;
    // The frames are read once each, far apart: ask for them a little ahead.
    uint64_t ahead = pos;
    int32_t aheadIndex = 0;
    for (int32_t i = 0; i < plan.FrameCount; ++i) {
        const int32_t k = plan.FirstFrame + i;
        for (; aheadIndex < plan.FrameCount && aheadIndex < i + PrefetchDistance; ++aheadIndex) {
            ahead += plan.FrameLength(model, plan.FirstFrame + aheadIndex);
            __builtin_prefetch(view + ahead);
        }
        const TFrameInfo info = frames[k];
        const uint32_t len = plan.FrameLength(model, k);
        const int steps = plan.GainsApply ? FrameGainSteps(plan.Gain, i) : 0;
        const uint8_t* frame = view + pos;
        bool crcCorrect = true;
        uint32_t changedBytes = 0;
        if (steps != 0) {
            // Gains and CRC lie at the start of the frame; a long truncated
            // last frame needs no more of its bytes than a whole frame has.
            const uint32_t own = std::min(info.Size, ChangedFrameLimit);
            uint8_t* copy = changed.Place(pos, own);
            std::memcpy(copy, frame, own);
            crcCorrect = ChangeWrittenFrameGain(copy, own, model, k, plan, steps);
            frame = copy;
            changedBytes = own;
        } else if (info.Size >= 6 && (frame[1] & 1) == 0) {
            crcCorrect = StoredCRC(frame) == info.CRC;
        }
        if (music) {
            music->Add(frame, changedBytes > 0 ? changedBytes : len);
            if (changedBytes > 0 && changedBytes < len)
                music->Add(view + pos + changedBytes, len - changedBytes);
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
                frames[i].CRC = FrameCRC(own, frame, std::min(info.Size, ChangedFrameLimit));
        }
        if (!crcCorrect && !incomplete) ++outcome.CRCErrors;
        pump.Frame(i);
        pos += len;
    }
    changed.Flush();
    return outcome;
}

} // namespace mivelo
