// mivelo-cli save: Save (in place) or, with -o, Save As of one file with a
// trim range, amplification, fades, added silence and the tag settings,
// passing the writer what the window's commands pass.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "CliCaller.h"
#include "Commands.h"
#include "Numbers.h"
#include "SettingsOption.h"
#include "edit/SaveNames.h"
#include "mpeg/TimeFormats.h"
#include "session/EditSession.h"

namespace mivelo::cli {

namespace {

const char* const SaveUsage =
    "mivelo-cli save IN [-o OUT] [--settings FILE] [--tag-codepage NAME] [--cut-begin FRAMES | "
    "--begin-time SECONDS]\n"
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
            once(o.CutBegin, WholeNumber(arg, value(), 0, MaxCount));
        } else if (arg == "--cut-end") {
            once(o.CutEnd, WholeNumber(arg, value(), 0, MaxCount));
        } else if (arg == "--begin-time") {
            once(o.BeginTime, WholeNumber(arg, value(), 0, MaxCount));
        } else if (arg == "--end-time") {
            once(o.EndTime, WholeNumber(arg, value(), 0, MaxCount));
        } else if (arg == "--gain") {
            o.Gain =
                static_cast<int>(WholeNumber(arg, value(), AmplificationMin, AmplificationMax));
        } else if (arg == "--fade-in") {
            o.FadeIn = static_cast<int>(WholeNumber(arg, value(), 0, FadePositionMax));
        } else if (arg == "--fade-out") {
            o.FadeOut = static_cast<int>(WholeNumber(arg, value(), 0, FadePositionMax));
        } else if (arg == "--silence-begin") {
            once(o.SilenceBegin,
                 static_cast<int>(WholeNumber(arg, value(), 0, SilenceItemCount - 1)));
        } else if (arg == "--silence-end") {
            once(o.SilenceEnd,
                 static_cast<int>(WholeNumber(arg, value(), 0, SilenceItemCount - 1)));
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

// Other programs go by the name: a RIFF/WAVE file named .mp3, or plain MPEG
// data named .wav, is taken for what it is not.
void WarnAboutMisleadingExtension(TCliCaller& caller, const std::string& path, bool wav) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (wav && ext == ".mp3")
        caller.Warning(path + " holds a RIFF/WAVE file but its name ends in .mp3");
    else if (!wav && ext == ".wav")
        caller.Warning(path + " holds plain MPEG audio, not RIFF/WAVE, but its name ends in .wav");
}

int RunSave(const TArgs& arguments) {
    TArgs args = arguments;
    TSettings settings = LoadSettingsArg(args);
    const TSaveOptions o = ParseSaveOptions(args);
    if (o.WAV) settings.CheckBoxSaveWAV = *o.WAV;
    const bool inPlace = o.Output.empty();
    if (!inPlace) CheckSaveAsTarget(o.Input, o.Output);

    TCliCaller caller;
    // --mp3 answers the question about a .wav file losing its RIFF header;
    // without it the command line refuses with the question's text.
    if (o.WAV == false) caller.AnswerYes(TQuestion::SaveWAVWithoutHeaderWarning);
    caller.SetRefusalHint("(pass --mp3 to save it without its WAV header, or --wav to keep it)");
    TEditSession session(caller, settings);
    session.Open(o.Input);
    caller.Finish();
    // Damage means the output may lack audio the input has: say so as the
    // window does when it opens such a file.
    session.WarnAboutMissingHeaders();
    const TFileModel& model = session.Model();
    if (model.FirstHeader.Layer != Layer3 && (o.Gain != 0 || o.FadeIn != 0 || o.FadeOut != 0))
        throw TUserError("--gain, --fade-in and --fade-out need a Layer III file");
    if (o.WAV == true && model.FirstHeader.Layer != Layer3)
        throw TUserError("--wav needs a Layer III file");
    // What the window's controls would show: the lists as given or as the
    // settings hold them, the gains as given.
    session.SetSilenceItems(o.SilenceBegin.value_or(settings.ComboBoxAddSilenceBeginning),
                            o.SilenceEnd.value_or(settings.ComboBoxAddSilenceEnd));
    session.SetAmplification(o.Gain);
    session.SetFadeIn(o.FadeIn);
    session.SetFadeOut(o.FadeOut);
    session.SetTagsEnabled(!o.NoTags);

    if (o.AutoTrim) {
        const TTrimCounts trim = session.AutoTrim();
        std::printf("auto trim: %d frames at the start, %d at the end\n", trim.Begin, trim.End);
    } else {
        session.SetTrimExactly({o.CutBegin, o.BeginTime}, {o.CutEnd, o.EndTime});
    }
    if (o.Normalize) {
        if (int64_t{session.BeginTrim()} + session.EndTrim() >= model.FrameCount)
            throw TUserError("--normalize: the trim range keeps no frames to measure");
        const TVolumeProposal proposal = session.MeasureVolume();
        caller.Finish();
        std::printf("normalize: %s, amplification %+d steps\n", proposal.Text.c_str(),
                    proposal.Position);
    }
    session.CheckTrimFits(session.BeginTrim(), session.EndTrim());

    const TFrameHeader first = model.FirstHeader;
    const bool wav = session.Estimate().WAVOutput; // the save may close the file
    const std::optional<TWriteResult> saved =
        inPlace ? session.Save() : std::optional(session.SaveAs(o.Output));
    caller.Finish();
    if (!saved) return ExitFailed;
    const TWriteResult& result = *saved;
    const std::string& path = result.FinalPath;
    if (result.Skipped) {
        std::printf("%s: nothing to change, left as it was\n", path.c_str());
        return ExitOk;
    }
    WarnAboutMisleadingExtension(caller, path, wav);
    std::printf("%s: %d frames, %llu bytes, %s%s\n", path.c_str(), result.OutputFrames,
                static_cast<unsigned long long>(result.BytesWritten),
                FormatMinSecHundredths(first, static_cast<uint32_t>(result.OutputFrames)).c_str(),
                inPlace ? " (saved in place)" : "");
    return ExitOk;
}

const TRegisterCommand registered{{"save", SaveUsage, RunSave}};

} // namespace

} // namespace mivelo::cli
