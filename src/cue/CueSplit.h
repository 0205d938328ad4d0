// Splitting a file into one file per piece by its CUE sheet: the sheet beside
// the file or embedded in its ID3v2 tag, a folder named after the album, and
// each track written through the output writer with the window's gains,
// fades, added silence and clean-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AutoTrim.h"
#include "base/Caller.h"
#include "cue/CueSheet.h"
#include "cue/TrackTags.h"
#include "edit/OutputWriter.h"
#include "mpeg/FileModel.h"

namespace mivelo {

struct TSettings;

// What the window passes on to every track.
struct TCueSplitOptions {
    int GainSteps = 0; // TrackBarAmplification
    int FadeInPos = 0; // TrackBarFadeIn
    int FadeOutPos = 0;
    int TagsEnabled = 1; // 0 after Ctrl+T
};

// One track written.
struct TCueTrackWritten {
    std::string Path;
    uint32_t DurationMs = 0;
    bool Tagged = false; // the tags below were written
    TTrackTags Tags;
};

struct TCueSplitResult {
    bool SheetFound = false; // false: nothing written (the window beeps)
    std::string Folder;      // where the tracks went
    std::vector<std::string> Files;
    std::vector<TCueTrackWritten> Tracks; // the same tracks
    std::string SheetPath;
    // The trim counts of the last track written: the window's trim controls
    // show them afterwards.
    TTrimCounts LastRange;
};

// The folder the tracks of sourcePath go to: named after the sheet's album
// (performer and title), else after the ID3v2 artist and title, else the
// source path without its extension. Every name lies inside the source
// file's folder.
std::string CueOutputFolder(const std::string& sourcePath, const TCueSheet& sheet,
                            const TID3v2& id3v2);

// The CUE sheet embedded in the ID3v2 tag of the analysed file (its GEOB
// object), or nothing when there is none or it lies outside the view.
std::string_view EmbeddedCueSheet(const uint8_t* view, uint32_t size, const TFileModel& model);

// Writes every track into folder; returns the files written. lastRange: the
// trim counts of the last track; tracks: what each one got. With
// CheckBoxCueTrackTags (and the tags on) each track has tags from the sheet;
// with CheckBoxCueTrimSilence its silent frames at both ends are cut by the
// automatic trim's rule.
std::vector<std::string> WriteCueTracks(const std::string& sourcePath, const std::string& folder,
                                        const TCueSheet& sheet, TFileModel& model,
                                        const TSettings& settings, const TCueSplitOptions& options,
                                        TCaller& caller, const TWriteHooks& hooks = {},
                                        TTrimCounts* lastRange = nullptr,
                                        std::vector<TCueTrackWritten>* tracks = nullptr);

// The whole split of the open file at sourcePath. A sheet whose times seem to
// count the other unit (TCueTimeHint) is split as the settings say, after a
// warning that names the setting.
TCueSplitResult SplitByCueSheet(const std::string& sourcePath, TFileModel& model,
                                const TSettings& settings, const TCueSplitOptions& options,
                                TCaller& caller, const TWriteHooks& hooks = {});

} // namespace mivelo
