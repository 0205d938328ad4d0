// mivelo-cli cue-write and cue-split: the CUE sheet writer (Ctrl+G) and the
// split by a sheet (Ctrl+U).
#include <cstdio>
#include <string>

#include "CliCaller.h"
#include "Commands.h"
#include "SettingsOption.h"
#include "audio/Volume.h"
#include "cue/CueSplit.h"
#include "cue/CueWriter.h"
#include "mpeg/AnalyseFile.h"

namespace mivelo::cli {

namespace {

const char* const CueWriteUsage = "mivelo-cli cue-write [--settings FILE] FILE";
const char* const CueSplitUsage = "mivelo-cli cue-split [--settings FILE] FILE";

std::string OneFile(TArgs& args) {
    for (const auto& arg : args)
        if (arg.starts_with("--")) throw TUsageError{"unknown option " + arg};
    if (args.empty()) throw TUsageError{"no file given"};
    if (args.size() > 1) throw TUsageError{"one file only"};
    return args[0];
}

int RunCueWrite(const TArgs& given) {
    TArgs args = given;
    const TSettings settings = LoadSettingsArg(args);
    const std::string file = OneFile(args);
    TCliCaller caller;
    TFileModel model = OpenFile(file, AnalysisOptionsFrom(settings), caller);
    // No proposal has been made for a file just opened: the writer measures
    // the whole file first, as the window does with its trim range.
    ButtonAutoVolumeClick(file, model, 0, 0, settings, caller);
    caller.Finish();
    const std::string sheet = WriteCueSheet(file, model, settings);
    const auto starts = FindCueTrackStarts(
        model, MinTrackFrames(model.FirstHeader, settings.SpinEditMinimumCueTrackLength));
    std::printf("%s: %zu track%s\n", sheet.c_str(), starts.size(), starts.size() == 1 ? "" : "s");
    return ExitOk;
}

int RunCueSplit(const TArgs& given) {
    TArgs args = given;
    const TSettings settings = LoadSettingsArg(args);
    const std::string file = OneFile(args);
    TCliCaller caller;
    TFileModel model = OpenFile(file, AnalysisOptionsFrom(settings), caller);
    caller.Finish();
    TCueSplitOptions options;
    // What the window's amplification shows once a file is opened.
    options.GainSteps = settings.TrackBarDefaultAmplification;
    const TCueSplitResult result = SplitByCueSheet(file, model, settings, options, caller);
    caller.Finish();
    if (!result.SheetFound) {
        std::fprintf(stderr, "mivelo-cli cue-split: no CUE sheet for %s\n", file.c_str());
        return ExitFailed;
    }
    for (const auto& track : result.Files) std::printf("%s\n", track.c_str());
    return ExitOk;
}

const TRegisterCommand registeredWrite{{"cue-write", CueWriteUsage, RunCueWrite}};
const TRegisterCommand registeredSplit{{"cue-split", CueSplitUsage, RunCueSplit}};

} // namespace

} // namespace mivelo::cli
