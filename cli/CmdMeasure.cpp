// mivelo-cli measure: the volume proposal, as the automatic volume button
// shows it.
#include <charconv>
#include <cstdio>
#include <string>

#include "CliCaller.h"
#include "Commands.h"
#include "Json.h"
#include "SettingsOption.h"
#include "audio/Volume.h"
#include "edit/UnitGain.h"
#include "mpeg/AnalyseFile.h"

namespace mivelo::cli {

namespace {

const char* const MeasureUsage =
    "mivelo-cli measure [--settings FILE] [--cut-begin FRAMES] [--cut-end FRAMES] [--json] FILE";

int32_t FrameCountArg(const TArgs& args, size_t& i) {
    if (i + 1 >= args.size()) throw TUsageError{args[i] + " needs a frame count"};
    const std::string& text = args[++i];
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        throw TUsageError{"not a frame count: " + text};
    return value;
}

int RunMeasure(const TArgs& given) {
    TArgs args = given;
    const TSettings settings = LoadSettingsArg(args);
    bool asJson = false;
    int32_t cutBegin = 0, cutEnd = 0;
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json")
            asJson = true;
        else if (args[i] == "--cut-begin")
            cutBegin = FrameCountArg(args, i);
        else if (args[i] == "--cut-end")
            cutEnd = FrameCountArg(args, i);
        else if (args[i].starts_with("--"))
            throw TUsageError{"unknown option " + args[i]};
        else if (file.empty())
            file = args[i];
        else
            throw TUsageError{"one file only"};
    }
    if (file.empty()) throw TUsageError{"no file given"};

    TCliCaller caller;
    TFileModel model = OpenFile(file, AnalysisOptionsFrom(settings), caller);
    if (int64_t{cutBegin} + cutEnd > model.FrameCount)
        throw TUsageError{"the cut counts together exceed the file's " +
                          std::to_string(model.FrameCount) + " frames"};
    const TVolumeProposal p =
        ButtonAutoVolumeClick(file, model, cutBegin, cutEnd, settings, caller);
    caller.Finish();
    if (asJson) {
        TJson json;
        json.BeginObject()
            .String("path", file)
            .Number("peak", int64_t{p.Peak})
            .Number("peak_db", p.PeakDb)
            .Number("proposal_db", p.GainDb)
            .String("text", p.Text)
            .Number("position", int64_t{p.Position})
            .String("amplification", AmplificationText(p.Position))
            .Bool("marker", p.MarkerVisible)
            .EndObject();
        std::printf("%s\n", json.Text().c_str());
    } else {
        std::printf("Proposal:      %s\n", p.Text.c_str());
        std::printf("Position:      %d (%s)\n", p.Position, AmplificationText(p.Position).c_str());
        std::printf("Peak:          %u (%.2f dB of the decode lowered by 12 dB)\n", p.Peak,
                    p.PeakDb);
    }
    return ExitOk;
}

const TRegisterCommand registered{{"measure", MeasureUsage, RunMeasure}};

} // namespace

} // namespace mivelo::cli
