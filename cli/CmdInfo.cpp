// mivelo-cli info: what the information display and the advanced information
// dialog show for each file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"

#include "ArgReader.h"
#include "CliCaller.h"
#include "Commands.h"
#include "Json.h"
#include "LanguageOption.h"
#include "Numbers.h"
#include "SettingsOption.h"
#include "edit/CutPoints.h"
#include "mpeg/TimeFormats.h"
#include "session/EditSession.h"
#include "session/FileInfo.h"

namespace mivelo::cli {

namespace {

const char* const InfoUsage =
    "mivelo-cli info [--json] [--settings FILE] [--tag-codepage NAME] [--at TIME] [--jobs N]\n"
    "                FILE...\n"
    "    --at TIME: the frame a cut there keeps first (TIME as save --from takes it, on the\n"
    "    first frame boundary at or after it), how many earlier frames its main data\n"
    "    borrows from, and where --snap would move a cut there";

const char* VBRHeaderName(const TFileModel& m) {
    // Xing wins over Info, and Info over VBRI, when more than one is set. Null means none of them,
    // which ModelJson writes as a JSON null.
    return m.HasXing ? "Xing" : m.HasInfo ? "Info" : m.HasVBRI ? "VBRI" : nullptr;
}

void PrintTag(std::FILE* out, const char* name, const TTagTexts& t) {
    std::fprintf(out, "%s:\n", name);
    std::fprintf(out, "  Title:   %s\n", t.Title.c_str());
    // A tag that is not enabled still gets its heading and Title line; the other fields are left
    // out.
    if (!t.Enabled) return;
    std::fprintf(out, "  Artist:  %s\n  Album:   %s\n  Year:    %s\n  Genre:   %s\n  Comment: %s\n",
                 t.Artist.c_str(), t.Album.c_str(), t.Year.c_str(), t.Genre.c_str(),
                 t.Comment.c_str());
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    // The separator goes in front of an entry once there is text before it: "a" and "b" give "a,
    // b", and an empty list gives an empty string.
    for (const auto& line : lines) text += (text.empty() ? "" : ", ") + line;
    return text;
}

// Most values come already worded from info; the CRC error count and the second tag's size are
// formatted from the model. The lines up to the inconsistent fields are printed even when their
// value is empty, so their order and number stay the same from file to file.
void PrintText(std::FILE* out, const TFileModel& m, const TFileInfo& info) {
    std::fprintf(out, "File: %s\n", m.Path.c_str());
    std::fprintf(out, "Type:                     %s\n", info.Type.c_str());
    std::fprintf(out, "Tags:                     %s\n", info.Id3.c_str());
    std::fprintf(out, "CRC:                      %s\n", info.Crc.c_str());
    std::fprintf(out, "Length:                   %s\n", info.Length.c_str());
    std::fprintf(out, "Bitrate:                  %s\n", info.Bitrate.c_str());
    std::fprintf(out, "Ending:                   %s\n", info.Ending.c_str());
    std::fprintf(out, "Frames:                   %s\n", info.HeaderCount.c_str());
    std::fprintf(out, "Average bitrate:          %s\n", info.AverageBitrate.c_str());
    std::fprintf(out, "Missing headers:          %s\n", info.MissingHeaderCount.c_str());
    std::fprintf(out, "Missing header positions: %s\n", Joined(info.MissingHeaders).c_str());
    std::fprintf(out, "CRC errors:               %d\n", m.CRCErrorCount);
    std::fprintf(out, "First frame missing:      %s\n", info.FirstFrameMissing.c_str());
    std::fprintf(out, "First frame invalid:      %s\n", info.FirstFrameInvalid.c_str());
    std::fprintf(out, "Last frame incomplete:    %s\n", info.LastFrameIncomplete.c_str());
    std::fprintf(out, "WAV embedded:             %s\n", info.WavEmbedded.c_str());
    std::fprintf(out, "Inconsistent fields:      %s\n", Joined(info.Inconsistencies).c_str());
    // This line and the next two appear only when there is something to report.
    if (!info.StreamChanges.empty())
        std::fprintf(out, "Stream changes:           %s\n", Joined(info.StreamChanges).c_str());
    if (!info.LeftOut.empty())
        std::fprintf(out, "Valid frames left out:    %s\n", info.LeftOut.c_str());
    if (m.SecondID3v2Size > 0)
        std::fprintf(out, "Second ID3v2 tag:         %u bytes, kept after the first\n",
                     m.SecondID3v2Size);
    std::fprintf(out, "Memory usage:             %s\n", info.MemoryUsage.c_str());
    PrintTag(out, "ID3v1", info.ID3v1);
    PrintTag(out, "ID3v2", info.ID3v2);
}

void TagJson(TJson& json, const char* key, const TTagTexts& t) {
    // Null tells a tag that is not enabled from one whose fields are empty strings.
    if (!t.Enabled) {
        json.Null(key);
        return;
    }
    json.BeginObject(key)
        .String("title", t.Title)
        .String("artist", t.Artist)
        .String("album", t.Album)
        .String("year", t.Year)
        .String("genre", t.Genre)
        .String("comment", t.Comment)
        .EndObject();
}

// Writes the whole object for one file. more is called just before the object is closed, so what
// it adds becomes a member beside the others; RunInfo uses it for the "at" part. Frames needs an
// entry past the last frame: the offset at index FrameCount is read as the end of the audio.
void ModelJson(TJson& json, const TFileModel& m, const TFileInfo& info,
               const std::function<void(TJson&)>& more) {
    const TFrameHeader& h = m.FirstHeader;
    const auto frames = static_cast<uint32_t>(m.FrameCount);
    // The masks keep the two-bit header codes inside the name tables. MPEG headers number the
    // layers backwards, so the code is subtracted from 4: code 1 is layer 3 and code 3 is layer 1.
    json.BeginObject()
        .String("path", m.Path)
        .String("version", VersionNames[h.Version & 3])
        .Number("layer", int64_t{4 - (h.Layer & 3)})
        .Number("sample_rate", int64_t{h.SampleRate})
        .String("mode", ModeNames[h.Mode & 3])
        .Number("first_bitrate_kbps", int64_t{h.Bitrate})
        .Number("frames", int64_t{m.FrameCount})
        .Number("first_frame_offset", int64_t{m.Frames[0].Offset})
        .Number("audio_end", int64_t{m.Frames[m.FrameCount].Offset})
        .Number("length_ms", int64_t{FramesToMs(h, frames)})
        .Bool("vbr", IsVBR(m));
    if (const char* name = VBRHeaderName(m))
        json.String("vbr_header", name);
    else
        json.Null("vbr_header");
    json.Bool("crc", h.HasCRC)
        .Number("crc_errors", int64_t{m.CRCErrorCount})
        .Number("missing_headers", int64_t{m.MissingHeaderCount})
        .BeginArray("missing_header_at");
    // At most ten positions are listed, while missing_headers above carries the full count: 25
    // missing headers give the number 25 and ten positions.
    for (int i = 0; i < std::min(m.MissingHeaderCount, 10); ++i) json.Value(m.MissingHeaderAt[i]);
    json.EndArray()
        .Bool("junk_before_audio", m.JunkBeforeAudio)
        .Bool("rescanned", m.Rescanned)
        .Bool("last_frame_incomplete", m.LastFrameIncomplete)
        .Bool("mp3pro", m.IsMp3PRO)
        .Number("riff_header_size", int64_t{m.RIFFHeaderSize})
        .Number("id3v1_size", int64_t{m.ID3v1Size})
        .Number("id3v2_size", int64_t{m.ID3v2.Size})
        .Number("second_id3v2_size", int64_t{m.SecondID3v2Size})
        .Number("ape_size", int64_t{m.APETagSize})
        .Number("ape_offset", int64_t{m.APETagOffset})
        .Number("lyrics3_size", int64_t{m.Lyrics3Size})
        .Number("lyrics3_offset", int64_t{m.Lyrics3Offset})
        .Number("file_size", int64_t{m.FileSize})
        .Bool("ending_abrupt", m.EndingAbrupt)
        .Number("average_bitrate_kbps", AverageBitrateKbps(m))
        .String("length", info.Length)
        .String("type", info.Type)
        .String("bitrate", info.Bitrate);
    json.BeginArray("inconsistent_fields");
    // Array elements have no key, hence the null name here and for the stream changes.
    for (const auto& line : InconsistentFields(m.ConstantBits, CliMessages()))
        json.String(nullptr, line);
    json.EndArray();
    json.BeginArray("stream_changes");
    for (const auto& line : info.StreamChanges) json.String(nullptr, line);
    json.EndArray();
    // The model counts microseconds and the JSON gives seconds: 2612245 becomes 2.612245.
    json.Number("left_out_frames", int64_t{m.LeftOut.Frames})
        .Number("left_out_seconds", static_cast<double>(m.LeftOut.Microseconds) / 1e6);
    TagJson(json, "id3v1", info.ID3v1);
    TagJson(json, "id3v2", info.ID3v2);
    more(json);
    json.EndObject();
}

// The frame at a position: how far its main data reaches back, and where a
// cut there would snap to.
struct TPositionReach {
    // The time asked for, before it is moved to a frame boundary.
    uint32_t Ms = 0;
    // The frame that starts at the boundary chosen for Ms; the fields below describe this frame.
    int32_t Frame = 0;
    // How many earlier frames its main data borrows from.
    int32_t Reach = 0;
    uint32_t MainDataBegin = 0; // bytes back
    bool BeforeFile = false;    // they lie before the file's first frame
    // The frame a snapped cut would use, and whether that is a clean or a silent place.
    TSnapTarget Snap;
};

// Finds the frame for the time first, then asks the reservoir and snap functions about it. Throws
// TUserError when no frame starts at or after the time, so a returned result refers to a real
// frame.
TPositionReach ReachAt(const TFileModel& m, uint32_t ms) {
    TPositionReach r;
    r.Ms = ms;
    // The frame a cut there keeps first, as save --from rounds the time.
    const int64_t frame = FrameBoundaryAtMs(m.FirstHeader, ms);
    // The minimum is taken in 64 bits before narrowing, so a very late time cannot wrap into a
    // valid frame number.
    r.Frame = static_cast<int32_t>(std::min<int64_t>(frame, m.FrameCount));
    // Frames are numbered from 0, so a boundary equal to FrameCount is already the end of the
    // audio, with no frame left to keep. Of 100 frames, 99 is the last one accepted. This has to
    // come before the lookups below, which take r.Frame as the index of a frame.
    if (frame >= m.FrameCount) {
        char at[32];
        std::snprintf(at, sizeof at, "%.2fs", ms / 1000.0);
        throw TUserError(
            TText::AtBeyondEnd,
            {at, FormatSeconds(m.FirstHeader, static_cast<uint32_t>(m.FrameCount), 2)});
    }
    r.Reach = ReservoirReach(m, r.Frame);
    r.MainDataBegin = m.Frames[static_cast<size_t>(r.Frame)].MainDataBegin;
    r.BeforeFile = BorrowsBeforeFile(m, r.Frame);
    r.Snap = SnapTarget(m, r.Frame);
    return r;
}

void ReachJson(TJson& json, const TFileModel& m, const TPositionReach& r) {
    // Both the requested time and the frame's own time are written, as they differ whenever the
    // request falls inside a frame. A snap kind other than Clean is written as "silent".
    json.BeginObject("at")
        .Number("time_ms", int64_t{r.Ms})
        .Number("frame", int64_t{r.Frame})
        .Number("frame_time_ms", int64_t{FramesToMs(m.FirstHeader, static_cast<uint32_t>(r.Frame))})
        .Number("reservoir_frames", int64_t{r.Reach})
        .Number("snap_frame", int64_t{r.Snap.Frame})
        .Number("snap_time_ms",
                int64_t{FramesToMs(m.FirstHeader, static_cast<uint32_t>(r.Snap.Frame))})
        .String("snap_kind", r.Snap.Kind == TSnapKind::Clean ? "clean" : "silent")
        .Number("main_data_begin", int64_t{r.MainDataBegin})
        .Bool("begins_before_file", r.BeforeFile)
        .EndObject();
}

void PrintReach(std::FILE* out, const TFileModel& m, const TPositionReach& r) {
    const TFrameHeader& h = m.FirstHeader;
    // The label shows the frame's time, not the one asked for. At 44100 Hz with 1152 samples a
    // frame lasts about 26.12 ms, so --at 1 second lands on frame 39 and the label says about 1.02
    // seconds.
    const std::string label = "At " + FormatSeconds(h, static_cast<uint32_t>(r.Frame), 2) + ":";
    // Starts with its own semicolon, so the sentence below reads correctly with or without it.
    const std::string before = r.BeforeFile
                                   ? "; its main data begins " + std::to_string(r.MainDataBegin) +
                                         " bytes back, before the file: it plays as silence"
                                   : "";
    std::fprintf(out,
                 "%-26s frame %d borrows from %d earlier frame%s%s; snap to frame %d (%s, %s)\n",
                 label.c_str(), r.Frame, r.Reach, r.Reach == 1 ? "" : "s", before.c_str(),
                 r.Snap.Frame, FormatSeconds(h, static_cast<uint32_t>(r.Snap.Frame), 2).c_str(),
                 r.Snap.Kind == TSnapKind::Clean ? "clean" : "silent");
}

// What print writes, as a string (the text of a file printed on a worker).
std::string CapturedOutput(const std::function<void(std::FILE*)>& print) {
    // open_memstream allocates the memory and leaves freeing it to its user. The destructor does
    // that also when print throws, and because buffer is declared before the stream, the stream is
    // closed first.
    struct TBuffer {
        char* Data = nullptr;
        size_t Size = 0;
        ~TBuffer() { std::free(Data); }
    } buffer;
    {
        // Data and Size are only up to date after a flush or close. The inner block closes the
        // stream at its end, before the string is built from them.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
            open_memstream(&buffer.Data, &buffer.Size), &std::fclose);
        if (!out) throw std::bad_alloc();
        print(out.get());
    }
    // The size is passed, so a zero byte in a tag text does not end the string early.
    return std::string(buffer.Data, buffer.Size);
}

int RunInfo(const TArgs& arguments) {
    // LoadSettingsArg takes its options out of this copy, so the loop below does not meet them as
    // unknown. The whole command line is read before a file is opened; a usage error therefore
    // comes before any report.
    TArgs args = arguments;
    // The silence levels, CBR detection and patched streams change what the analysis finds.
    const TSettings settings = LoadSettingsArg(args);
    bool asJson = false;
    std::optional<uint32_t> atMs;
    int jobs = UsableCores();
    std::vector<std::string> files;
    for (TArgReader r(args); r.Next();) {
        const std::string& arg = r.Name();
        if (!r.IsOption()) {
            files.push_back(arg);
        } else if (arg == "--json") {
            r.Flag();
            asJson = true;
        } else if (arg == "--at") {
            // A time too large for 32 bits is held at the maximum, about 49.7 days, and does not
            // wrap to a small one: 5000000000 ms becomes 4294967295, which ReachAt refuses for a
            // shorter file.
            atMs = static_cast<uint32_t>(
                std::min<int64_t>(TimeMs(arg, r.Value("a time")), UINT32_MAX));
        } else if (arg == "--jobs") {
            jobs = JobsOption(r);
        } else {
            r.Unknown();
        }
    }
    if (files.empty()) throw TUsageError{"no file given"};

    // Called on several workers at once. The captured variables are only read from here on, and
    // each call has its own session and caller, so no lock is needed in this function.
    return RunFileReports(files, jobs, asJson, [&](size_t i, TCaller& caller) {
        TEditSession session(caller, settings);
        session.Open(files[i]);
        // A reference into the session, so it must not be used after the session is gone.
        const TFileModel& model = session.Model();
        const TFileInfo info = session.Info();
        // Worked out before any text is produced, so a time beyond the end fails the file's whole
        // report and leaves no half of one.
        const std::optional<TPositionReach> reach =
            atMs ? std::optional(ReachAt(model, *atMs)) : std::nullopt;
        if (!asJson)
            return CapturedOutput([&](std::FILE* out) {
                PrintText(out, model, info);
                if (reach) PrintReach(out, model, *reach);
            });
        TJson json;
        ModelJson(json, model, info, [&](TJson& j) {
            if (reach) ReachJson(j, model, *reach);
        });
        return json.Text();
    });
}

const TRegisterCommand registered{{"info", InfoUsage, RunInfo}};

} // namespace

} // namespace mivelo::cli
