// mivelo-cli cue-write and cue-split: the CUE sheet writer (Ctrl+G) and the
// split by a sheet (Ctrl+U).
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
    "mivelo-cli cue-write [--settings FILE] [--tag-codepage NAME] FILE";
const char* const CueSplitUsage =
    "mivelo-cli cue-split [--settings FILE] [--tag-codepage NAME] FILE";

std::string OneFile(TArgs& args) {
    std::vector<std::string> files;
    for (TArgReader r(args); r.Next();) {
        if (r.IsOption()) r.Unknown();
        files.push_back(r.Name());
    }
    if (files.empty()) throw TUsageError{"no file given"};
    if (files.size() > 1) throw TUsageError{"one file only"};
    return files[0];
}

// The command's one file, opened with the settings it names.
TEditSession OpenOneFile(const TArgs& given, TCliCaller& caller) {
    TArgs args = given;
    const TSettings settings = LoadSettingsArg(args);
    const std::string file = OneFile(args);
    TEditSession session(caller, settings);
    session.Open(file);
    return session;
}

int RunCueWrite(const TArgs& given) {
    TCliCaller caller;
    TEditSession session = OpenOneFile(given, caller);
    const TEditSession::TCueSheetWritten sheet = session.WriteCueSheet();
    caller.Finish();
    std::printf("%s: %zu track%s\n", sheet.Path.c_str(), sheet.Tracks,
                sheet.Tracks == 1 ? "" : "s");
    return ExitOk;
}

int RunCueSplit(const TArgs& given) {
    TCliCaller caller;
    TEditSession session = OpenOneFile(given, caller);
    caller.Finish();
    const TCueSplitResult result = session.SplitByCueSheet();
    caller.Finish();
    if (!result.SheetFound) {
        std::fprintf(stderr, "mivelo-cli cue-split: no CUE sheet for %s\n", session.Path().c_str());
        return ExitFailed;
    }
    for (const auto& track : result.Files) std::printf("%s\n", track.c_str());
    return ExitOk;
}

const TRegisterCommand registeredWrite{{"cue-write", CueWriteUsage, RunCueWrite}};
const TRegisterCommand registeredSplit{{"cue-split", CueSplitUsage, RunCueSplit}};

} // namespace

} // namespace mivelo::cli
