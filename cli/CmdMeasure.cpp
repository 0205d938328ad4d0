// mivelo-cli measure: the volume proposal, as the automatic volume button
// shows it.
#include <cstdio>
#include <string>
#include <vector>

#include "Batch.h"

#include "ArgReader.h"
#include "CliCaller.h"
#include "Commands.h"
#include "Json.h"
#include "Numbers.h"
#include "SettingsOption.h"
#include "edit/GainPlan.h"
#include "session/EditSession.h"

namespace mivelo::cli {

namespace {

const char* const MeasureUsage =
    "mivelo-cli measure [--settings FILE] [--cut-begin FRAMES] [--cut-end FRAMES] [--json]\n"
    "                   [--jobs N] FILE...\n"
    "    several files are measured N at a time (default: the usable cores); --json then\n"
    "    prints an array with one object per file\n"
    "    peak_db: the peak of a decode lowered by 12 dB (every gain 8 steps down, so that\n"
    "    loud frames cannot clip in the decoder), in dB of full scale, at the clipping\n"
    "    threshold's percentile: the level all but ComboBoxNormalizeClippingThreshold\n"
    "    samples in 1000 stay below (item 1, 99.9%, by default; item 0, 100%, takes the\n"
    "    largest sample). The file's own peak is 12 dB higher. peak: the same level as\n"
    "    a 16-bit sample value, plus 1";

int32_t FrameCount(TArgReader& r) {
    // The bounds run from 0 to the largest int32_t, so the cast loses nothing.
    return static_cast<int32_t>(WholeNumber(r.Name(), r.Value("a frame count"), 0, INT32_MAX));
}

std::string ProposalJson(const std::string& file, const TVolumeProposal& p) {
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
    return json.Text();
}

std::string ProposalText(const TVolumeProposal& p) {
    // snprintf cuts a longer proposal text at the buffer's end instead of writing past it.
    char text[512];
    std::snprintf(text, sizeof text,
                  "Proposal:      %s\nPosition:      %d (%s)\n"
                  "Peak:          %u (%.2f dB of the decode lowered by 12 dB)\n",
                  p.Text.c_str(), p.Position, AmplificationText(p.Position).c_str(), p.Peak,
                  p.PeakDb);
    return text;
}

// Measures one file, for the single-file paths and the workers alike. The order is fixed: the
// frame count needed to check the cuts is known only after Open, and the trim has to be set before
// the volume is measured. Failures leave as exceptions, so each caller decides how to report them.
TVolumeProposal MeasureOne(const std::string& file, const TSettings& settings, int32_t cutBegin,
                           int32_t cutEnd, TShownCaller& caller) {
    TEditSession session(caller, settings);
    // The measurement decodes every frame it reports on itself.
    session.SetEndingLoudnessOnOpen(false);
    // Set before the work it names, so the bar says "analysing" while opening and "measuring"
    // afterwards.
    caller.SetActivity(Analysing);
    session.Open(file);
    const int32_t frames = session.Model().FrameCount;
    // Added in 64 bits, because two counts near the int32_t limit would overflow. Cuts that take
    // the whole file pass: with 100 frames, 60 and 40 are accepted, 60 and 41 are not.
    if (int64_t{cutBegin} + cutEnd > frames)
        throw TUsageError{"the cut counts together exceed the file's " + std::to_string(frames) +
                          " frames"};
    session.SetTrim(cutBegin, cutEnd);
    caller.SetActivity(Measuring);
    return session.MeasureVolume();
}

int RunMeasure(const TArgs& given) {
    TArgs args = given;
    const TSettings settings = LoadSettingsArg(args);
    bool asJson = false;
    // The same counts apply to every file given, so they can be too large for one file and fit the
    // next.
    int32_t cutBegin = 0, cutEnd = 0;
    // Matters only with several files; a single one is measured on this thread.
    int jobs = UsableCores();
    std::vector<std::string> files;
    for (TArgReader r(args); r.Next();) {
        const std::string& arg = r.Name();
        if (!r.IsOption()) {
            files.push_back(arg);
        } else if (arg == "--json") {
            r.Flag();
            asJson = true;
        } else if (arg == "--cut-begin") {
            cutBegin = FrameCount(r);
        } else if (arg == "--cut-end") {
            cutEnd = FrameCount(r);
        } else if (arg == "--jobs") {
            jobs = JobsOption(r);
        } else {
            r.Unknown();
        }
    }
    if (files.empty()) throw TUsageError{"no file given"};

    // Printed as a bare object, where RunFileReports would print an array.
    if (files.size() == 1 && asJson) {
        // One file: its object, a failure as info --json gives it.
        TCliCaller caller;
        try {
            const TVolumeProposal p = MeasureOne(files[0], settings, cutBegin, cutEnd, caller);
            // Each way out of this block ends the bar before writing to stdout, so the JSON does
            // not land behind it on a terminal.
            caller.Finish();
            std::printf("%s\n", ProposalJson(files[0], p).c_str());
            return ExitOk;
        } catch (const std::exception& e) {
            caller.Finish();
            // A failure still puts an object with the path and the error on stdout, so a reader of
            // the JSON gets one either way; the exit status tells them apart.
            std::printf("%s\n", ErrorJson(files[0], UserText(e, caller.Messages())).c_str());
            return ExitFailed;
        } catch (const TUsageError& e) {
            // MeasureOne throws this type when the cuts exceed the file. It has its own handler
            // because its message is in Text and does not go through UserText.
            caller.Finish();
            std::printf("%s\n", ErrorJson(files[0], e.Text).c_str());
            return ExitFailed;
        }
    }
    // The text form has no catch: an exception passes on to whoever called RunMeasure, and the
    // caller's destructor erases the bar on the way.
    if (files.size() == 1) {
        TCliCaller caller;
        const TVolumeProposal p = MeasureOne(files[0], settings, cutBegin, cutEnd, caller);
        caller.Finish();
        std::fputs(asJson ? (ProposalJson(files[0], p) + "\n").c_str() : ProposalText(p).c_str(),
                   stdout);
        return ExitOk;
    }

    // Workers share the settings and cut counts, which are only read; sessions are made per call
    // in MeasureOne. The text form starts with the file's name here, as several blocks follow one
    // another.
    return RunFileReports(files, jobs, asJson, [&](size_t i, TShownCaller& caller) {
        const TVolumeProposal p = MeasureOne(files[i], settings, cutBegin, cutEnd, caller);
        return asJson ? ProposalJson(files[i], p)
                      : "File:          " + files[i] + "\n" + ProposalText(p);
    });
}

const TRegisterCommand registered{{"measure", MeasureUsage, RunMeasure}};

} // namespace

} // namespace mivelo::cli
