// CUE sheets as this program reads and writes them: "FILE", "TITLE",
// "PERFORMER", "TRACK nn AUDIO" and "INDEX 01 mm:ss:hh" lines, where the third
// time field is hundredths of a second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageTable.h"
#include "mpeg/UnitMP3.h"
#include "tags/CodePage.h"

namespace mivelo {

constexpr int MaxCueTracks = 99;

struct TCueTrack {
    std::string Name; // output file name: "01 Performer - Title.mp3", made safe
    int32_t StartFrame = 0;
};

struct TCueSheet {
    std::string AlbumTitle;
    std::string AlbumPerformer;
    std::string AlbumPrefix; // AlbumPerformer + " - ", empty without a performer
    std::vector<TCueTrack> Tracks;
};

// The sheet beside a file: its extension replaced by ".cue".
std::string CuePathOf(const std::string& sourcePath);

// Reads a sheet for a file of frameCount frames (first: its first header).
// wavOutput chooses ".wav" over ".mp3" for the track names. A sheet that is
// not UTF-8 is read for the legacy tag code page, as the tags beside it
// (DecodeLegacyText). Raises the user's text on an invalid sheet.
TCueSheet ReadCueSheet(const std::string& path, const TFrameHeader& first, int32_t frameCount,
                       bool wavOutput, const TMessageTable& messages,
                       TCodePage codePage = BuiltInCodePage);
TCueSheet ParseCueSheet(std::string_view text, const TFrameHeader& first, int32_t frameCount,
                        bool wavOutput);

// Replaces the characters a file name cannot hold. Control characters become
// blanks as well, and no separator survives, so the result names an entry of
// one folder.
std::string MakeFileNameSafe(std::string name);

} // namespace mivelo
