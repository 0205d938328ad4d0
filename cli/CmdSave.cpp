// mivelo-cli save: Save (in place) or, with -o, Save As of one file with a
// trim range, amplification, fades, added silence and the tag settings,
// passing the writer what the window's commands pass.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "CliCaller.h"
#include "Commands.h"
#include "SettingsOption.h"
#include "audio/AutoTrim.h"
#include "audio/Volume.h"
#include "edit/UnitGain.h"
#include "edit/UnitSaveNames.h"
#include "edit/UnitSizeEstimate.h"
#include "edit/UnitWriter.h"
#include "mpeg/AnalyseFile.h"
#include "mpeg/TimeFormats.h"

namespace mivelo::cli {

namespace {

const char* const SaveUsage =
    "mivelo-cli save IN [-o OUT] [--settings FILE] [--cut-begin FRAMES | --begin-time SECONDS]\n"
    "                [--cut-end FRAMES | --end-time SECONDS] [--gain STEPS] [--fade-in POS]\n"
    "                [--fade-out POS] [--silence-begin ITEM] [--silence-end ITEM]\n"
    "                [--wav | --mp3] [--no-tags] [--auto-trim] [--normalize]\n"
    "    without -o the file is saved in place; STEPS -8..8 (1.5 dB each), fade POS 0..32,\n"
    "    silence ITEM 0..26 of the add-silence list; --auto-trim cuts the silence at both\n"
    "    ends first, --normalize takes the measured volume proposal as the gain";

struct TSaveOptions {
    std::string Input;
    std::string Output;
    std::optional<int64_t> CutBegin, CutEnd, BeginTime, EndTime;
    int Gain = 0, FadeIn = 0, FadeOut = 0;
    std::optional<int> SilenceBegin, SilenceEnd;
    std::optional<bool> WAV;
    bool NoTags = false;
    bool AutoTrim = false;
    bool Normalize = false;
};

int64_t Number(const std::string& option, const std::string& text, int64_t min, int64_t max) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max)
        throw TUsageError{option + " needs a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + text + "'"};
    return value;
}

TSaveOptions ParseSaveOptions(const TArgs& args) {
    TSaveOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw TUsageError{arg + " needs a value"};
            return args[++i];
        };
        const auto once = [&](auto& field, auto v) {
            if (field) throw TUsageError{arg + " given twice"};
            field = v;
        };
        constexpr int64_t MaxCount = 0x7FFFFFFF;
        if (arg == "-o") {
            if (!o.Output.empty()) throw TUsageError{"-o given twice"};
            o.Output = value();
            if (o.Output.empty()) throw TUsageError{"-o needs a file name"};
        } else if (arg == "--cut-begin") {
            once(o.CutBegin, Number(arg, value(), 0, MaxCount));
        } else if (arg == "--cut-end") {
            once(o.CutEnd, Number(arg, value(), 0, MaxCount));
        } else if (arg == "--begin-time") {
            once(o.BeginTime, Number(arg, value(), 0, MaxCount));
        } else if (arg == "--end-time") {
            once(o.EndTime, Number(arg, value(), 0, MaxCount));
        } else if (arg == "--gain") {
            o.Gain = static_cast<int>(Number(arg, value(), AmplificationMin, AmplificationMax));
        } else if (arg == "--fade-in") {
            o.FadeIn = static_cast<int>(Number(arg, value(), 0, FadePositionMax));
        } else if (arg == "--fade-out") {
            o.FadeOut = static_cast<int>(Number(arg, value(), 0, FadePositionMax));
        } else if (arg == "--silence-begin") {
            once(o.SilenceBegin, static_cast<int>(Number(arg, value(), 0, SilenceItemCount - 1)));
        } else if (arg == "--silence-end") {
            once(o.SilenceEnd, static_cast<int>(Number(arg, value(), 0, SilenceItemCount - 1)));
        } else if (arg == "--wav" || arg == "--mp3") {
            if (o.WAV) throw TUsageError{"--wav and --mp3 exclude each other"};
            o.WAV = arg == "--wav";
        } else if (arg == "--auto-trim") {
            o.AutoTrim = true;
        } else if (arg == "--normalize") {
            o.Normalize = true;
        } else if (arg == "--no-tags") {
            o.NoTags = true;
        } else if (arg.starts_with("-") && arg != "-") {
            throw TUsageError{"unknown option " + arg};
        } else {
            if (!o.Input.empty()) throw TUsageError{"more than one input file"};
            o.Input = arg;
        }
    }
    if (o.Input.empty()) throw TUsageError{"no input file given"};
    if (o.CutBegin && o.BeginTime)
        throw TUsageError{"--cut-begin and --begin-time exclude each other"};
    if (o.CutEnd && o.EndTime) throw TUsageError{"--cut-end and --end-time exclude each other"};
    if (o.AutoTrim && (o.CutBegin || o.BeginTime || o.CutEnd || o.EndTime))
        throw TUsageError{"--auto-trim sets the cuts itself: give no --cut or --time"};
    if (o.Normalize && o.Gain != 0) throw TUsageError{"--normalize and --gain exclude each other"};
    return o;
}

// The frame counts of the trim range, converted as the time controls do.
int32_t TrimFrames(const TFileModel& m, const std::optional<int64_t>& frames,
                   const std::optional<int64_t>& seconds, const char* what) {
    const uint32_t totalSeconds =
        FramesToSeconds(m.FirstHeader, static_cast<uint32_t>(m.FrameCount));
    if (seconds) {
        if (*seconds > totalSeconds)
            throw TUserError(std::string(what) + " time " + std::to_string(*seconds) +
                             " s is beyond the file's " + std::to_string(totalSeconds) + " s");
        return static_cast<int32_t>(
            SecondsToFrames(m.FirstHeader, static_cast<uint32_t>(*seconds)));
    }
    if (frames && *frames > m.FrameCount)
        throw TUserError(std::string(what) + " cut of " + std::to_string(*frames) +
                         " frames is more than the file's " + std::to_string(m.FrameCount));
    return frames ? static_cast<int32_t>(*frames) : 0;
}

int RunSave(const TArgs& arguments) {
    TArgs args = arguments;
    TSettings settings = LoadSettingsArg(args);
    const TSaveOptions o = ParseSaveOptions(args);
    if (o.SilenceBegin) settings.ComboBoxAddSilenceBeginning = *o.SilenceBegin;
    if (o.SilenceEnd) settings.ComboBoxAddSilenceEnd = *o.SilenceEnd;
    if (o.WAV) settings.CheckBoxSaveWAV = *o.WAV;
    const bool inPlace = o.Output.empty();
    if (!inPlace) CheckSaveAsTarget(o.Input, o.Output);

    TCliCaller caller;
    TFileModel model = OpenFile(o.Input, AnalysisOptionsFrom(settings), caller);
    caller.Finish();
    if (model.FirstHeader.Layer != Layer3 && (o.Gain != 0 || o.FadeIn != 0 || o.FadeOut != 0))
        throw TUserError("--gain, --fade-in and --fade-out need a Layer III file");
    if (o.WAV == true && model.FirstHeader.Layer != Layer3)
        throw TUserError("--wav needs a Layer III file");

    int32_t begin = TrimFrames(model, o.CutBegin, o.BeginTime, "begin");
    int32_t end = TrimFrames(model, o.CutEnd, o.EndTime, "end");
    if (o.AutoTrim) {
        const TTrimCounts trim =
            ButtonTrimSilenceClick(model, settings.CheckBoxDisableSilenceDetectionBeginning_mp3PRO);
        begin = trim.Begin;
        end = trim.End;
        std::printf("auto trim: %d frames at the start, %d at the end\n", begin, end);
    }
    int gain = o.Gain;
    if (o.Normalize) {
        if (int64_t{begin} + end >= model.FrameCount)
            throw TUserError("--normalize: the trim range keeps no frames to measure");
        const TVolumeProposal proposal =
            ButtonAutoVolumeClick(o.Input, model, begin, end, settings, caller);
        caller.Finish();
        gain = proposal.Position;
        std::printf("normalize: %s, amplification %+d steps\n", proposal.Text.c_str(), gain);
    }
    if (int64_t{begin} + end > model.FrameCount)
        throw TUserError("the begin and end cuts (" + std::to_string(begin) + " + " +
                         std::to_string(end) + " frames) are more than the file's " +
                         std::to_string(model.FrameCount) + " frames");
    const int tagsEnabled = o.NoTags ? 0 : 1;
    TSizeEstimate estimate;
    UpdateDiskSpaceSavingDisplay(estimate, model, settings, begin, end, tagsEnabled);
    if (inPlace && !o.WAV &&
        AsksSaveWAVWithoutHeader(o.Input, estimate.WAVOutput, model.RIFFHeaderSize))
        throw TUserError(caller.Messages().TextFor(TMessage::SaveWAVWithoutHeaderWarning, o.Input) +
                         "(pass --mp3 to save it without its WAV header, or --wav to keep it)");

    const TWriteArguments writeArgs =
        SaveArguments(model, settings, estimate, o.Output, begin, end, gain, o.FadeIn, o.FadeOut);
    const TWriteResult result =
        WriteOutput(model, settings, estimate, tagsEnabled, writeArgs, caller);
    caller.Finish();
    const std::string& path = result.FinalPath;
    if (result.Skipped) {
        std::printf("%s: nothing to change, left as it was\n", path.c_str());
        return ExitOk;
    }
    std::printf(
        "%s: %d frames, %llu bytes, %s%s\n", path.c_str(), result.OutputFrames,
        static_cast<unsigned long long>(result.BytesWritten),
        FormatMinSecHundredths(model.FirstHeader, static_cast<uint32_t>(result.OutputFrames))
            .c_str(),
        inPlace ? " (saved in place)" : "");
    return ExitOk;
}

const TRegisterCommand registered{{"save", SaveUsage, RunSave}};

} // namespace

} // namespace mivelo::cli
