// mivelo-cli verify: the proof that OUTPUT is a lossless edit of SOURCE.
#include <cstdio>
#include <string>

#include "ArgReader.h"
#include "CliCaller.h"
#include "Commands.h"
#include "Json.h"
#include "edit/GainPlan.h"
#include "edit/Verify.h"

namespace mivelo::cli {

namespace {

// Has VerifyOutput compare two files and prints the resulting report, either as text for people or
// as JSON for programs. RunVerify reads the arguments, obtains the report and picks PrintText or
// PrintJson, which only format it. The text form shortens a long list of runs and leaves out what
// does not apply, while the JSON form lists the runs in full. The exit code follows the report's
// verdict in both forms.
const char* const VerifyUsage = "mivelo-cli verify SOURCE OUTPUT [--json]";

// Runs printed one a line; a long fade gives many, the rest are counted.
constexpr size_t PrintedRuns = 40;

// The end is inclusive: first 100 with count 5 gives "100-104", and count 1 gives just "100". The
// count must be at least 1.
std::string Range(int32_t first, int32_t count) {
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// A failed check is spelled in capitals so that it stands out in a line of several results.
const char* YesNo(bool b) {
    return b ? "true" : "WRONG";
}

// Prints one run as one line. Ranges are padded to 11 characters so that short ones line up in
// columns.
void PrintRun(const TFrameRun& run) {
    std::printf("  output %-11s", Range(run.OutputFirst, run.Count).c_str());
    // A negative SourceFirst marks frames without a counterpart in the source, so no source range
    // is printed.
    if (run.SourceFirst >= 0)
        std::printf(" = source %-11s", Range(run.SourceFirst, run.Count).c_str());
    std::printf(" %s", FrameMatchName(run.Match));
    // Has to be tested before the general case: SilencedSteps is a marker, and printed as a number
    // it would look like a real shift.
    if (run.Match == TFrameMatch::GainShifted && run.Steps == SilencedSteps)
        std::printf(" (silenced: every gain 0)");
    else if (run.Match == TFrameMatch::GainShifted)
        std::printf(" %+d steps", run.Steps);
    std::printf("\n");
}

void PrintText(const TVerifyReport& r, const std::string& source, const std::string& output) {
    std::printf("Source: %s (%d frames)\nOutput: %s (%d frames)\n", source.c_str(), r.SourceFrames,
                output.c_str(), r.OutputFrames);
    std::printf("Identical frames:     %d\n", r.Identical);
    std::printf("Gain-shifted frames:  %d\n", r.GainShifted);
    std::printf("Silence frames added: %d\n", r.Silence);
    std::printf("Other frames:         %d\n", r.Other);
    std::printf("Frames:\n");
    // Stops after PrintedRuns lines; with 100 runs, 40 are printed and the line after them counts
    // 60 more.
    for (size_t i = 0; i < r.Runs.size() && i < PrintedRuns; ++i) PrintRun(r.Runs[i]);
    if (r.Runs.size() > PrintedRuns)
        std::printf("  ... %zu more runs (--json lists all)\n", r.Runs.size() - PrintedRuns);
    const TSeekCheck& s = r.Seek;
    // Without a seek frame the other fields of the check say nothing, except whether the source
    // had one, which may explain a difference.
    if (!s.Present) {
        std::printf("Seek frame:           none%s\n", s.SourceHas ? " (the source had one)" : "");
    } else {
        std::printf("Seek frame:           %s %s", s.Kept ? "kept" : "new", s.Tag.c_str());
        // Each value is judged only if the seek frame carries it; a missing one is left out rather
        // than called wrong.
        if (s.HasFrameCount)
            std::printf(", frame count %u %s", s.FrameCount, YesNo(s.FrameCountTrue));
        if (s.HasByteCount) std::printf(", byte count %u %s", s.ByteCount, YesNo(s.ByteCountTrue));
        if (s.HasTable) std::printf(", table %s", YesNo(s.TableTrue));
        std::printf("\n");
        if (s.HasLame) {
            std::printf("LAME tag:             %s, tag CRC %s, music length %s, music CRC %s, "
                        "delay %d, padding %d",
                        s.Encoder.c_str(), YesNo(s.LameCRCTrue), YesNo(s.MusicLengthTrue),
                        YesNo(s.MusicCRCTrue), s.Delay, s.Padding);
            if (s.HasExpectedGapless)
                std::printf(" (after the cuts: %d, %d)", s.ExpectedDelay, s.ExpectedPadding);
            std::printf("\n");
        }
    }
    std::printf("Tags:                ");
    // Absent tags are skipped here, whereas the JSON form lists them with their state.
    for (const TTagCheck& t : r.Tags)
        if (t.State != TTagState::Absent) std::printf(" %s %s", t.Name, TagStateName(t.State));
    std::printf("\n");
    if (r.BytesOutsideFrames > 0)
        std::printf("Bytes between frames: %llu\n",
                    static_cast<unsigned long long>(r.BytesOutsideFrames));
    if (r.Lossless()) {
        std::printf("Lossless: yes\n");
        return;
    }
    // Worded as a missing proof, not as proof of a loss. The problems follow only in this case;
    // the JSON form prints its list either way.
    std::printf("Lossless: NOT PROVEN\n");
    for (const auto& p : r.Problems) std::printf("  %s\n", p.c_str());
}

void PrintJson(const TVerifyReport& r, const std::string& source, const std::string& output) {
    TJson json;
    json.BeginObject()
        .String("source", source)
        .String("output", output)
        .Bool("lossless", r.Lossless())
        .Number("source_frames", int64_t{r.SourceFrames})
        .Number("output_frames", int64_t{r.OutputFrames})
        .Number("identical", int64_t{r.Identical})
        .Number("gain_shifted", int64_t{r.GainShifted})
        .Number("silence", int64_t{r.Silence})
        .Number("other", int64_t{r.Other})
        .BeginArray("runs");
    for (const TFrameRun& run : r.Runs) {
        json.BeginObject()
            .String("match", FrameMatchName(run.Match))
            .Number("output_first", int64_t{run.OutputFirst})
            .Number("count", int64_t{run.Count});
        // Null instead of a missing key, so that each run has source_first and a reader need not
        // test for it.
        if (run.SourceFirst >= 0)
            json.Number("source_first", int64_t{run.SourceFirst});
        else
            json.Null("source_first");
        // Given raw, so a silenced run carries the SilencedSteps marker here where the text form
        // uses words.
        if (run.Match == TFrameMatch::GainShifted) json.Number("steps", int64_t{run.Steps});
        json.EndObject();
    }
    json.EndArray();
    const TSeekCheck& s = r.Seek;
    if (!s.Present) {
        json.Null("seek_frame");
    } else {
        // The *_true values are also true when the item is absent, since nothing is wrong then. A
        // reader tells the cases apart by frame_count and byte_count, which appear only when the
        // seek frame has them.
        json.BeginObject("seek_frame")
            .Bool("kept", s.Kept)
            .String("tag", s.Tag)
            .Bool("frame_count_true", !s.HasFrameCount || s.FrameCountTrue)
            .Bool("byte_count_true", !s.HasByteCount || s.ByteCountTrue)
            .Bool("table_true", !s.HasTable || s.TableTrue);
        if (s.HasFrameCount) json.Number("frame_count", int64_t{s.FrameCount});
        if (s.HasByteCount) json.Number("byte_count", int64_t{s.ByteCount});
        if (!s.HasLame) {
            json.Null("lame");
        } else {
            json.BeginObject("lame")
                .String("encoder", s.Encoder)
                .Bool("tag_crc_true", s.LameCRCTrue)
                .Bool("music_length_true", s.MusicLengthTrue)
                .Bool("music_crc_true", s.MusicCRCTrue)
                .Number("delay", int64_t{s.Delay})
                .Number("padding", int64_t{s.Padding});
            // Written only when the report has expected values to compare with, so these two keys
            // may be missing.
            if (s.HasExpectedGapless)
                json.Number("expected_delay", int64_t{s.ExpectedDelay})
                    .Number("expected_padding", int64_t{s.ExpectedPadding});
            json.EndObject();
        }
        json.EndObject();
    }
    json.Bool("source_seek_frame", s.SourceHas).BeginObject("tags");
    for (const TTagCheck& t : r.Tags) json.String(t.Name, TagStateName(t.State));
    json.EndObject().BeginArray("lost_tags");
    // Lists what the source's tags lost, each with its size and whether it was changed.
    for (const TTagLoss& t : r.TagsLost)
        json.BeginObject()
            .String("tag", t.Name)
            .Number("bytes", int64_t{t.Size})
            .Bool("changed", t.Changed)
            .EndObject();
    json.EndArray()
        .Number("bytes_between_frames", static_cast<int64_t>(r.BytesOutsideFrames))
        .Number("lacking_source_frames", int64_t{r.LackingFrames})
        .Number("lacking_seconds", static_cast<double>(r.LackingMicroseconds) / 1e6);
    json.BeginArray("problems");
    // Elements of an array have no name, hence the null pointer.
    for (const auto& p : r.Problems) json.String(nullptr, p);
    // Closes the array and then the outermost object, which has been open since the start.
    json.EndArray().EndObject();
    std::printf("%s\n", json.Text().c_str());
}

int RunVerify(const TArgs& args) {
    bool asJson = false;
    std::vector<std::string> files;
    for (TArgReader r(args); r.Next();) {
        if (!r.IsOption()) {
            files.push_back(r.Name());
        } else if (r.Name() == "--json") {
            r.Flag();
            asJson = true;
        } else {
            r.Unknown();
        }
    }
    // Order decides the roles: the first file is the source, the second the output. One file or
    // three are refused alike.
    if (files.size() != 2) throw TUsageError{"a source and an output file are needed"};
    TCliCaller caller;
    const TVerifyReport report = VerifyOutput(files[0], files[1], caller);
    // Ends the progress display before the report is printed, so that the two do not mix.
    caller.Finish();
    if (asJson)
        PrintJson(report, files[0], files[1]);
    else
        PrintText(report, files[0], files[1]);
    // Scripts can rely on the exit code alone, with or without --json.
    return report.Lossless() ? ExitOk : ExitFailed;
}

// Gives the outside its way to RunVerify, which is local to this unit.
const TRegisterCommand registered{{"verify", VerifyUsage, RunVerify}};

} // namespace

} // namespace mivelo::cli
