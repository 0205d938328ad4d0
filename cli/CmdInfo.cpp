// mivelo-cli info: what the information display and the advanced information
// dialog show for each file.
#include <cstdio>
#include <exception>
#include <string>

#include "CliCaller.h"
#include "Commands.h"
#include "Json.h"
#include "SettingsOption.h"
#include "session/EditSession.h"
#include "session/FileInfo.h"

namespace mivelo::cli {

namespace {

const char* const InfoUsage =
    "mivelo-cli info [--json] [--settings FILE] [--tag-codepage NAME] FILE...";

const char* VBRHeaderName(const TFileModel& m) {
    return m.HasXing ? "Xing" : m.HasInfo ? "Info" : nullptr;
}

void PrintTag(const char* name, const TTagTexts& t) {
    std::printf("%s:\n", name);
    std::printf("  Title:   %s\n", t.Title.c_str());
    if (!t.Enabled) return;
    std::printf("  Artist:  %s\n  Album:   %s\n  Year:    %s\n  Genre:   %s\n  Comment: %s\n",
                t.Artist.c_str(), t.Album.c_str(), t.Year.c_str(), t.Genre.c_str(),
                t.Comment.c_str());
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : ", ") + line;
    return text;
}

void PrintText(const TFileModel& m, const TFileInfo& info) {
    std::printf("File: %s\n", m.Path.c_str());
    std::printf("Type:                     %s\n", info.EditType.c_str());
    std::printf("Tags:                     %s\n", info.EditID3.c_str());
    std::printf("CRC:                      %s\n", info.EditCRC.c_str());
    std::printf("Length:                   %s\n", info.EditLength.c_str());
    std::printf("Bitrate:                  %s\n", info.EditBitrate.c_str());
    std::printf("Ending:                   %s\n", info.EditEnding.c_str());
    std::printf("Frames:                   %s\n", info.LabelNumberFH.c_str());
    std::printf("Average bitrate:          %s\n", info.LabelNumberAverageBitrate.c_str());
    std::printf("Missing headers:          %s\n", info.LabelNumberMissingFH.c_str());
    std::printf("Missing header positions: %s\n", Joined(info.ListBoxMissingFH).c_str());
    std::printf("CRC errors:               %d\n", m.CRCErrorCount);
    std::printf("First frame missing:      %s\n", info.LabelFirstFrameMissing.c_str());
    std::printf("First frame invalid:      %s\n", info.LabelFirstFrameInvalid.c_str());
    std::printf("Last frame incomplete:    %s\n", info.LabelLastFrameIncomplete.c_str());
    std::printf("WAV embedded:             %s\n", info.LabelWAVembedded.c_str());
    std::printf("Inconsistent fields:      %s\n", Joined(info.ListBoxInconsistent).c_str());
    std::printf("Memory usage:             %s\n", info.LabelMemoryUsage.c_str());
    PrintTag("ID3v1", info.ID3v1);
    PrintTag("ID3v2", info.ID3v2);
}

void TagJson(TJson& json, const char* key, const TTagTexts& t) {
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

void ModelJson(TJson& json, const TFileModel& m, const TFileInfo& info) {
    const TFrameHeader& h = m.FirstHeader;
    const auto frames = static_cast<uint32_t>(m.FrameCount);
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
    for (int i = 0; i < std::min(m.MissingHeaderCount, 10); ++i) json.Value(m.MissingHeaderAt[i]);
    json.EndArray()
        .Bool("junk_before_audio", m.JunkBeforeAudio)
        .Bool("rescanned", m.Rescanned)
        .Bool("last_frame_incomplete", m.LastFrameIncomplete)
        .Bool("mp3pro", m.IsMp3PRO)
        .Number("riff_header_size", int64_t{m.RIFFHeaderSize})
        .Number("id3v1_size", int64_t{m.ID3v1Size})
        .Number("id3v2_size", int64_t{m.ID3v2.Size})
        .Number("ape_size", int64_t{m.APETagSize})
        .Number("ape_offset", int64_t{m.APETagOffset})
        .Number("lyrics3_size", int64_t{m.Lyrics3Size})
        .Number("lyrics3_offset", int64_t{m.Lyrics3Offset})
        .Number("file_size", int64_t{m.FileSize})
        .Bool("ending_abrupt", m.EndingAbrupt)
        .Number("average_bitrate_kbps", AverageBitrateKbps(m))
        .String("length", info.EditLength)
        .String("type", info.EditType)
        .String("bitrate", info.EditBitrate);
    json.BeginArray("inconsistent_fields");
    for (const auto& line : InconsistentFields(m.ConstantBits)) json.String(nullptr, line);
    json.EndArray();
    TagJson(json, "id3v1", info.ID3v1);
    TagJson(json, "id3v2", info.ID3v2);
    json.EndObject();
}

int RunInfo(const TArgs& arguments) {
    TArgs args = arguments;
    // The silence levels, CBR detection and patched streams change what the analysis finds.
    const TSettings settings = LoadSettingsArg(args);
    bool asJson = false;
    std::vector<std::string> files;
    for (const auto& arg : args) {
        if (arg == "--json")
            asJson = true;
        else if (arg.starts_with("--"))
            throw TUsageError{"unknown option " + arg};
        else
            files.push_back(arg);
    }
    if (files.empty()) throw TUsageError{"no file given"};

    int status = ExitOk;
    TJson json;
    json.BeginArray();
    for (size_t i = 0; i < files.size(); ++i) {
        TCliCaller caller(files.size() > 1 ? files[i] : std::string{});
        try {
            TEditSession session(caller, settings);
            session.Open(files[i]);
            caller.Finish();
            const TFileModel& model = session.Model();
            const TFileInfo info = session.Info();
            if (asJson) {
                ModelJson(json, model, info);
            } else {
                if (i > 0) std::printf("\n");
                PrintText(model, info);
            }
        } catch (const std::exception& e) {
            caller.Finish();
            status = ExitFailed;
            if (asJson)
                json.BeginObject().String("path", files[i]).String("error", e.what()).EndObject();
            else
                std::fprintf(stderr, "%s: %s\n", files[i].c_str(), e.what());
        }
    }
    json.EndArray();
    if (asJson) std::printf("%s\n", json.Text().c_str());
    return status;
}

const TRegisterCommand registered{{"info", InfoUsage, RunInfo}};

} // namespace

} // namespace mivelo::cli
