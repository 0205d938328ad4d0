#include "edit/SeekFrame.h"

#include <algorithm>
#include <cstring>

#include "mpeg/LameTag.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

uint32_t ByteCount(const TSeekOutput& output) {
    // From the seek frame to the end of the last frame, as LAME counts it.
    const uint64_t count =
        output.OutputSize -
        std::min<uint64_t>(uint64_t{output.ID3v2Length} + output.TailLength, output.OutputSize);
    return static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu));
}

// Walks the output's frames in order and yields the position of each, from
// the start of the seek frame.
class TFramePositions {
public:
    TFramePositions(const TFileModel& model, const TSeekOutput& output, uint32_t seekSize)
        : model_(model), out_(output), pos_(seekSize),
          complete_(output.FrameCount - (output.IncompleteLast ? 1 : 0)),
          last_(output.FirstFrame + output.FrameCount - 1) {}

    // Position of output frame j; j only grows from call to call.
    uint64_t At(uint32_t j) {
        while (next_ < j) pos_ += Length(next_++);
        return pos_;
    }

private:
    uint64_t Length(uint32_t j) const {
        const uint32_t silentSize = model_.SilentFrameHeader.FrameSize;
        const auto begin = static_cast<uint32_t>(out_.SilenceBegin);
        if (j < begin) return silentSize;
        j -= begin;
        if (j < static_cast<uint32_t>(complete_)) {
            const int32_t k = out_.FirstFrame + static_cast<int32_t>(j);
            uint64_t len = WrittenFrameLength(model_, k, last_, out_.Cleanup);
            // The bytes of a kept incomplete frame lie before the added silence.
            if (out_.IncompleteLast && j + 1 == static_cast<uint32_t>(complete_))
                len += model_.Frames[static_cast<size_t>(last_)].Size;
            return len;
        }
        return silentSize;
    }

    const TFileModel& model_;
    const TSeekOutput& out_;
    uint64_t pos_;
    int32_t complete_;
    int32_t last_;
    uint32_t next_ = 0;
};

void WriteSeekTable(uint8_t* table, const TFileModel& model, const TSeekOutput& output,
                    uint32_t seekSize) {
    if (output.OutputFrames == 0 || output.OutputSize == 0) return;
    TFramePositions positions(model, output, seekSize);
    const uint64_t n = output.OutputFrames;
    for (uint32_t i = 0; i < 100; ++i) {
        const uint64_t j = (uint64_t{i} * n + 99) / 100; // the smallest j with j * 100 / n >= i
        const uint64_t entry = positions.At(static_cast<uint32_t>(j)) * 256 / output.OutputSize;
        // With nothing after the last frame, the end of the audio is the end of
        // the file, which a byte cannot hold.
        table[i] = static_cast<uint8_t>(std::min<uint64_t>(entry, 255));
    }
}

// The audio frames that follow the seek frame, itself not counted: players
// (mpg123, ffmpeg, LAME's own reader) take the count as the stream's length.
uint32_t SeekFrameCount(const TSeekOutput& output) {
    return output.OutputFrames;
}

// A kept Info frame of a constant-bitrate output: its fields stay in their
// own layout, and only those it has are brought up to date.
void UpdateKeptInfoFields(TSeekFrame& seek, const TFileModel& model, const TSeekOutput& output) {
    const uint32_t size = seek.Size();
    uint32_t p = seek.Header.MainDataOffset;
    if (p + 8 > size) return;
    const uint32_t flags = ReadBigEndian32(&seek.Bytes[p + 4]);
    p += 8;
    if (flags & 1) {
        if (p + 4 > size) return;
        WriteBigEndian32(&seek.Bytes[p], SeekFrameCount(output));
        p += 4;
    }
    if (flags & 2) {
        if (p + 4 > size) return;
        WriteBigEndian32(&seek.Bytes[p], ByteCount(output));
        p += 4;
    }
    if ((flags & 4) && p + 100 <= size) WriteSeekTable(&seek.Bytes[p], model, output, size);
}

// The kept frame's counts fit the whole stream it heads: its frame count is
// the stream's, and its byte count no larger than the output. A frame that
// counted a longer stream than the file holds (a cut download) would make
// players show the length of that stream.
bool KeptCountsFit(const TSeekFrame& seek, const TSeekOutput& output) {
    const uint32_t size = seek.Size();
    uint32_t p = seek.Header.MainDataOffset;
    if (p + 8 > size) return true;
    const uint32_t flags = ReadBigEndian32(&seek.Bytes[p + 4]);
    p += 8;
    if (flags & 1) {
        if (p + 4 > size) return true;
        if (ReadBigEndian32(&seek.Bytes[p]) != SeekFrameCount(output)) return false;
        p += 4;
    }
    if ((flags & 2) && p + 4 <= size && ReadBigEndian32(&seek.Bytes[p]) > ByteCount(output))
        return false;
    return true;
}

} // namespace

bool KeptFrameHasLameTag(const TFileModel& model) {
    if (!model.HasVBRHeader || model.HasVBRI) return false;
    const TFrameHeader& h = model.VBRFrameHeader;
    const uint32_t size = std::min(h.FrameSize, MaxFrameSize);
    return FindLameTag(model.VBRFrame.data(), size, h.MainDataOffset).has_value();
}

bool UseKeptSeekFrame(const TFileModel& model, const TSettings& settings) {
    if (!model.HasVBRHeader || !settings.CheckBoxKeepExtraInfo) return false;
    const TFrameHeader& h = model.VBRFrameHeader;
    return !IsVBR(model) ||
           h.MainDataOffset + XingFieldsSize <= std::min(h.FrameSize, MaxFrameSize);
}

void BuildSeekFrame(TSeekFrame& seek, const TFileModel& model, const TSettings& settings,
                    const TSeekOutput& output) {
    seek.Bytes.fill(0);
    const bool kept = UseKeptSeekFrame(model, settings);
    if (kept) {
        seek.Header = model.VBRFrameHeader;
        std::memcpy(seek.Bytes.data(), model.VBRFrame.data(),
                    std::min<uint32_t>(seek.Header.FrameSize, MaxFrameSize));
    } else {
        seek.Header = model.NewVBRHeader;
        WriteWord(seek.Bytes.data(), seek.Header.Header);
    }
    const uint32_t size = std::min<uint32_t>(seek.Header.FrameSize, MaxFrameSize);
    if (!IsVBR(model)) {
        // A whole stream keeps the frame byte for byte; once frames are cut or
        // silence added, its counts would describe the source instead.
        const int32_t complete = output.FrameCount - (output.IncompleteLast ? 1 : 0);
        const bool wholeStream = output.FirstFrame == 0 && complete == model.FrameCount &&
                                 output.SilenceBegin == 0 && output.SilenceEnd == 0;
        if (kept && (!wholeStream || !KeptCountsFit(seek, output)))
            UpdateKeptInfoFields(seek, model, output);
        return;
    }
    const uint32_t p = seek.Header.MainDataOffset;
    if (p + XingFieldsSize > size) return; // a new frame always has the room (analysis)
    uint8_t* x = &seek.Bytes[p];
    // A kept frame's quality field stays announced: the encoder's extension
    // after it is found by the flags.
    const uint32_t quality = kept ? ReadBigEndian32(x + 4) & 8 : 0;
    std::memcpy(x, "Xing", 4);
    WriteBigEndian32(x + 4, XingFlags | quality);
    WriteBigEndian32(x + 8, SeekFrameCount(output));
    WriteBigEndian32(x + 12, ByteCount(output));
    WriteSeekTable(x + 16, model, output, size);
}

bool SeekFrameRule(const TFileModel& model, const TSettings& settings, bool withSeekHeader) {
    if (!withSeekHeader) return false;
    const bool keep = model.HasVBRHeader && settings.CheckBoxKeepExtraInfo;
    // The MPEG-2 setting holds back frames the writer would add; the source's
    // own frame stays whenever players need it: for the length of a VBR
    // stream, and for the gapless counts of a LAME tag.
    if (settings.CheckBoxNoExtraInfoInMPEG2 && model.FirstHeader.Version == VersionMpeg2)
        return keep && (IsVBR(model) || KeptFrameHasLameTag(model));
    // A VBRI frame is read as a seek frame and replaced by a Xing frame.
    const bool recreate =
        (TSettings::RecreateMissingVBRHeader && IsVBR(model) && model.FrameCount > 255) ||
        (model.HasVBRI && IsVBR(model));
    return recreate || keep;
}

uint32_t SeekFrameSizeFor(const TFileModel& model, const TSettings& settings) {
    return UseKeptSeekFrame(model, settings) ? model.VBRFrameHeader.FrameSize
                                             : model.NewVBRHeader.FrameSize;
}

} // namespace mivelo
