// mivelo-cli cue-write and cue-split: the CUE sheet writer (Ctrl+G) and the
// split by a sheet (Ctrl+U).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ArgReader.h"
#include "CliCaller.h"
#include "Commands.h"
#include "SettingsOption.h"
#include "session/EditSession.h"

namespace mivelo::cli {

namespace {

const char* const CueWriteUsage =
    "mivelo-cli cue-write [--settings FILE] [--tag-codepage NAME] [--cue-frames 75|100] FILE";
const char* const CueSplitUsage =
    "mivelo-cli cue-split [--settings FILE] [--tag-codepage NAME] [--cue-frames 75|100]\n"
    "                     [--no-track-tags] [--trim-track-silence] FILE\n"
    "    --cue-frames: what the third field of the sheet's times counts, 100 (hundredths of a\n"
    "    second, the default) or 75 (CD frames, as CD rippers write). Every track gets an\n"
    "    ID3v2 tag from the sheet unless --no-track-tags; --trim-track-silence cuts each\n"
    "    track's silent frames at both ends. Prints each track: file, length, tags";

// Removes the flag from the options of args (those before "--"); whether it
// was there.
bool TakeFlag(TArgs& args, const std::string& flag) {
    // Flag lookalikes after "--" are file names, so both searches stop there.
    const auto end = std::find(args.begin(), args.end(), std::string(EndOfOptions));
    const auto at = std::find(args.begin(), end, flag);
    if (at == end) return false;
    // The duplicate check comes before the erase, which would invalidate end.
    if (std::find(at + 1, end, flag) != end) throw TUsageError{flag + " given twice"};
    args.erase(at);
    return true;
}

// "--cue-frames 75|100" into the settings.
void TakeCueFrames(TArgs& args, TSettings& settings) {
    const auto value = TakeOption(args, "--cue-frames", "75 or 100");
    // Without the option, the choice from the loaded settings stands.
    if (!value) return;
    if (*value != "75" && *value != "100")
        throw TUsageError{"--cue-frames takes 75 or 100, not " + *value};
    settings.RadioGroupCueFrames = *value == "75" ? 1 : 0;
}

// 3:05.27
std::string Length(uint32_t ms) {
    char text[32];
    // 185270 ms gives 3 minutes, 185 % 60 = 5 seconds and 18527 % 100 = 27 hundredths, so
    // "3:05.27". The last digit is cut, not rounded: 185279 ms reads the same.
    std::snprintf(text, sizeof text, "%u:%02u.%02u", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
    return text;
}

std::string OneFile(TArgs& args) {
    std::vector<std::string> files;
    for (TArgReader r(args); r.Next();) {
        // The options a command knows have been taken out of args before this runs, so one still
        // found here is unknown.
        if (r.IsOption()) r.Unknown();
        files.push_back(r.Name());
    }
    if (files.empty()) throw TUsageError{"no file given"};
    if (files.size() > 1) throw TUsageError{"one file only"};
    return files[0];
}

// The command's one file, opened with the settings it names. split: the
// split's own options are taken too.
TEditSession OpenOneFile(const TArgs& given, TCliCaller& caller, bool split = false) {
    // Each step below removes what it consumes from this copy, so OneFile has to come last: it
    // accepts nothing but the file name. The two split flags are taken only when split is set;
    // given to cue-write, they stay in args and reach OneFile as unknown options.
    TArgs args = given;
    TSettings settings = LoadSettingsArg(args);
    TakeCueFrames(args, settings);
    if (split && TakeFlag(args, "--no-track-tags")) settings.CheckBoxCueTrackTags = false;
    if (split && TakeFlag(args, "--trim-track-silence")) settings.CheckBoxCueTrimSilence = true;
    const std::string file = OneFile(args);
    TEditSession session(caller, settings);
    session.Open(file);
    return session;
}

int RunCueWrite(const TArgs& given) {
    // Declared before the session that is given it, so it is destroyed after the session.
    TCliCaller caller;
    TEditSession session = OpenOneFile(given, caller);
    const TEditSession::TCueSheetWritten sheet = session.WriteCueSheet();
    // The bar is erased before the result is printed, as stdout and stderr may share one terminal.
    caller.Finish();
    std::printf("%s: %zu track%s\n", sheet.Path.c_str(), sheet.Tracks,
                sheet.Tracks == 1 ? "" : "s");
    return ExitOk;
}

int RunCueSplit(const TArgs& given) {
    TCliCaller caller;
    TEditSession session = OpenOneFile(given, caller, true);
    // Ends the bar drawn while opening, so that the split starts on a clean line.
    caller.Finish();
    const TCueSplitResult result = session.SplitByCueSheet();
    caller.Finish();
    // A missing sheet comes back as a result and not as an exception, so it gets its own message
    // and the failed status here.
    if (!result.SheetFound) {
        std::fprintf(stderr, "mivelo-cli cue-split: %s\n",
                     caller.Messages().Format(TText::NoCueSheet, {session.Path()}).c_str());
        return ExitFailed;
    }
    // One line per track with tabs between path, length and tags, so a script can split the fields
    // even when a path has spaces.
    for (const TCueTrackWritten& track : result.Tracks)
        std::printf("%s\t%s\t%s\n", track.Path.c_str(), Length(track.DurationMs).c_str(),
                    track.Tagged ? DescribeTrackTags(track.Tags).c_str() : "no tags");
    return ExitOk;
}

const TRegisterCommand registeredWrite{{"cue-write", CueWriteUsage, RunCueWrite}};
const TRegisterCommand registeredSplit{{"cue-split", CueSplitUsage, RunCueSplit}};

} // namespace

} // namespace mivelo::cli
