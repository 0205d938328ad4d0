/*
 * Turns an analysed TFileModel into the finished strings of a TFileInfo. BuildFileInfo drives the
 * work: it calls the helpers for the type line, tags, inconsistent fields, stream changes and
 * left-out frames, and fills the remaining fields itself. The functions keep no state and only
 * read the model, so a changed model needs a new call. Times are reckoned from the model's first
 * header, even where the stream changes later on.
 */
#include "session/FileInfo.h"

#include <cstdio>

#include "mpeg/TimeFormats.h"
#include "text/TextEncoding.h"

namespace mivelo {

// These tables are indexed by the two-bit codes of the frame header, not by the version or layer
// number: version code 3 is MPEG 1 and layer code 1 is layer III. Callers mask with 3, which keeps
// a code inside the four entries.
const char* const VersionNames[4] = {"2.5", "?", "2", "1"};
const char* const LayerNames[4] = {"?", "III", "II", "I"};
const char* const ModeNames[4] = {"stereo", "joint-stereo", "dual-channel", "single-channel"};

namespace {

struct TFieldBits {
    uint32_t Mask;
    TText Line;
};
// The masks fit a header word whose first byte is the lowest: the layer bits are 0x06 of the
// second byte and so stand here as 0x600.
const TFieldBits InconsistentFieldBits[] = {
    {0x03000000, TText::FieldEmphasis},  {0x04000000, TText::FieldOriginal},
    {0x08000000, TText::FieldCopyright}, {0xC0000000, TText::FieldChannelMode},
    {0x00010000, TText::FieldPrivate},   {0x00000100, TText::FieldCRC},
    {0x00000600, TText::FieldLayer},     {0x000C0000, TText::FieldSampleRate},
};

TTagTexts ID3v1Texts(const TFileModel& m, const TMessageTable& messages, TCodePage tagCodePage) {
    TTagTexts t;
    // The tag switch does not count here: the texts are filled whenever the file has a tag, while
    // tagsEnabled affects only the Id3 summary in BuildFileInfo.
    t.Enabled = m.ID3v1Size > 0;
    if (!t.Enabled) {
        t.Title = messages.String(NoTagFound);
        return t;
    }
    const TID3v1Fields f = ReadID3v1Fields(m.ID3v1Tag, tagCodePage);
    t.Title = f.Title;
    t.Artist = f.Artist;
    t.Album = f.Album;
    t.Year = f.Year;
    t.Comment = f.Comment;
    t.Genre = GenreName(m.ID3v1Tag[127]);
    return t;
}

TTagTexts ID3v2Texts(const TFileModel& m, const TMessageTable& messages) {
    TTagTexts t;
    t.Enabled = m.ID3v2.Size > 0;
    if (!t.Enabled) {
        t.Title = messages.String(NoTagFound);
        return t;
    }
    t.Title = TrimBlanks(m.ID3v2.Title);
    t.Artist = TrimBlanks(m.ID3v2.Artist);
    t.Album = TrimBlanks(m.ID3v2.Album);
    t.Year = TrimBlanks(m.ID3v2.Year);
    t.Comment = TrimBlanks(m.ID3v2.Comment);
    t.Genre = TrimBlanks(m.ID3v2.Genre);
    return t;
}

std::string TypeLine(const TFrameHeader& h, bool mp3pro, const TMessageTable& messages) {
    std::string text = std::string("MPEG ") + VersionNames[h.Version & 3] + " layer " +
                       LayerNames[h.Layer & 3] + " " + std::to_string(h.SampleRate) + "Hz";
    if (mp3pro) text += messages.Format(TText::OrMp3PRO, {std::to_string(h.SampleRate * 2) + "Hz"});
    return text + " - " + ModeNames[h.Mode & 3];
}

std::string MemoryUsage(const TFileModel& m) {
    // Against the entries the frame table has allocated: it grows with the file.
    const uint64_t capacity = std::max<size_t>(m.Frames.size(), 1);
    // The product is taken in 64 bits and the division rounds up: 500 frames in a table of 1000
    // give (502 * 100 + 999) / 1000 = 51%. The capacity is at least 1, so an empty table does not
    // divide by zero.
    const uint64_t used = static_cast<uint64_t>(m.FrameCount) + 2;
    return std::to_string((used * 100 + capacity - 1) / capacity) + "%";
}

} // namespace

TYesNo YesNoFrom(const TMessageTable& messages) {
    return {messages.String(No), messages.String(Yes)};
}

double AverageBitrateKbps(const TFileModel& m) {
    const uint32_t ms = FramesToMs(m.FirstHeader, static_cast<uint32_t>(m.FrameCount));
    // Bytes per millisecond times 8 are kbit/s: 4000000 bytes in 250000 ms give 16 * 8 = 128. A
    // file with no playing time gives 0 instead of a division by zero.
    return ms == 0 ? 0.0 : static_cast<double>(m.FileSize) / ms * 8;
}

std::vector<std::string> InconsistentFields(uint32_t constantBits) {
    return InconsistentFields(constantBits, TMessageTable());
}

std::vector<std::string> InconsistentFields(uint32_t constantBits, const TMessageTable& messages) {
    std::vector<std::string> lines;
    // A field counts as constant only when its whole mask is set in constantBits, so 0x200 without
    // 0x400 still lists the layer.
    for (const auto& field : InconsistentFieldBits)
        if ((constantBits & field.Mask) != field.Mask) lines.push_back(messages.Get(field.Line));
    return lines;
}

std::vector<std::string> StreamChangeLines(const TFileModel& m) {
    std::vector<std::string> lines;
    for (const TStreamChange& c : m.StreamChanges) {
        TFrameHeader h{};
        if (!DecodeFrameHeader(h, c.Header)) continue;
        lines.push_back(FormatMinSecHundredths(m.FirstHeader, static_cast<uint32_t>(c.Frame)) +
                        " (frame " + std::to_string(c.Frame) +
                        "): " + TypeLine(h, false, TMessageTable()) + " " +
                        std::to_string(h.Bitrate) + " kbit/s");
    }
    // The model can count more changes than it stores; the dots stand for the rest.
    if (m.StreamChangeCount > static_cast<int32_t>(m.StreamChanges.size()))
        lines.emplace_back("...");
    return lines;
}

std::string LeftOutSeconds(const TFileModel& m) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(m.LeftOut.Microseconds) / 1e6);
    return text;
}

TFileInfo BuildFileInfo(const TFileModel& m, const TMessageTable& messages, const TYesNo& yesNo,
                        int tagsEnabled, TCodePage tagCodePage) {
    TFileInfo info;
    const auto flag = [&](bool value) { return yesNo[value ? 1 : 0]; };
    const std::string noWord = messages.String(No);
    const auto frames = static_cast<uint32_t>(m.FrameCount);
    info.TotalSeconds = FramesToSeconds(m.FirstHeader, frames);
    info.Type = TypeLine(m.FirstHeader, m.IsMp3PRO, messages);

    // A factor of 0 makes both products 0, so switched-off tags read the same as absent ones.
    const bool v1 = m.ID3v1Size * tagsEnabled > 0;
    const bool v2 = m.ID3v2.Size * tagsEnabled > 0;
    info.Id3 = v1 && v2 ? "1&2" : v1 ? "v1" : v2 ? "v2" : noWord;
    // Counted CRC errors outrank the header's flag, so such a file shows the word for corrupt and
    // not yes.
    info.Crc = m.CRCErrorCount > 0 ? messages.String(Corrupt) : flag(m.FirstHeader.HasCRC);
    info.Length = FormatDuration(m.FirstHeader, frames);

    char average[64];
    std::snprintf(average, sizeof average, "%.1f Kbps", AverageBitrateKbps(m));
    info.FirstFrameMissing = flag(m.JunkBeforeAudio);
    info.FirstFrameInvalid = flag(m.Rescanned);
    info.LastFrameIncomplete = flag(m.LastFrameIncomplete);
    info.MissingHeaderCount = std::to_string(m.MissingHeaderCount);
    info.AverageBitrate = average;
    info.HeaderCount = std::to_string(m.FrameCount);
    info.MemoryUsage = MemoryUsage(m);
    info.WavEmbedded = flag(m.RIFFHeaderSize > 0);

    info.Inconsistencies = InconsistentFields(m.ConstantBits, messages);
    if (info.Inconsistencies.empty()) info.Inconsistencies.push_back(messages.String(None));

    info.ID3v1 = ID3v1Texts(m, messages, tagCodePage);
    info.ID3v2 = ID3v2Texts(m, messages);

    if (m.MissingHeaderCount == 0) info.MissingHeaders.push_back(messages.String(None));
    const int listed = std::min(m.MissingHeaderCount, 10);
    for (int i = 0; i < listed; ++i)
        info.MissingHeaders.push_back(
            FormatMinSecHundredths(m.FirstHeader, static_cast<uint32_t>(m.MissingHeaderAt[i])));
    if (m.MissingHeaderCount > 9) info.MissingHeaders.emplace_back("...");

    // The average is reused from info.AverageBitrate, which must be set before this point. A
    // variable file with a VBR header starts with "VBR+"; a constant one at 128 without it reads
    // "CBR 128Kbps".
    info.Bitrate = IsVBR(m) ? "VBR" : "CBR";
    if (m.HasVBRHeader) info.Bitrate += "+";
    if (IsVBR(m))
        info.Bitrate += " (" + messages.Format(TText::AverageBitrate, {info.AverageBitrate}) + ")";
    else
        info.Bitrate += " " + std::to_string(m.FirstHeader.Bitrate) + "Kbps";
    info.Ending = messages.Get(m.EndingAbrupt ? TText::EndingAbrupt : TText::EndingNatural);
    info.EndingAbrupt = m.EndingAbrupt;
    info.StreamChanges = StreamChangeLines(m);
    if (m.LeftOut.Frames > 0)
        info.LeftOut = LeftOutSeconds(m) + " s (" + std::to_string(m.LeftOut.Frames) +
                       " frames) from byte " + std::to_string(m.LeftOut.FirstOffset);
    return info;
}

} // namespace mivelo
