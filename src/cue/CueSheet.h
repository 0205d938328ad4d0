// CUE sheets as this program reads and writes them: "FILE", "TITLE",
// "PERFORMER", "REM DATE", "REM GENRE", "TRACK nn AUDIO" and "INDEX 01
// mm:ss:ff" lines, where the third time field counts hundredths of a second
// or, as on CDs, 75ths (CueFramesPerSecond).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageTable.h"
#include "mpeg/FrameHeader.h"
#include "text/CodePage.h"

namespace mivelo {

struct TSettings;

constexpr int MaxCueTracks = 99;
// The third field of a CUE time: hundredths of a second, or CD frames.
constexpr int CueHundredths = 100;
constexpr int CueCDFrames = 75;

// What the settings say the third field counts.
int CueFramesPerSecond(const TSettings& settings);

struct TCueTrack {
    std::string Name; // output file name: "01 Performer - Title.mp3", made safe
    int32_t StartFrame = 0;
    // For the track's tags: control characters blanked (MakeTagTextSafe).
    std::string Title;
    std::string Performer; // the track's own, empty without one
};

// A sheet whose times seem to count the other unit than the one read.
enum class TCueTimeHint {
    None,
    LooksLikeCDFrames,  // read as hundredths, but written by a ripper, or no field above 74
    LooksLikeHundredths // read as CD frames, but a field above 74
};

struct TCueSheet {
    std::string AlbumTitle;
    std::string AlbumPerformer;
    std::string AlbumPrefix; // AlbumPerformer + " - ", empty without a performer
    // Texts for the tags, made safe as the tracks' are.
    std::string AlbumTitleText;
    std::string AlbumPerformerText;
    std::string Year;  // REM DATE
    std::string Genre; // REM GENRE
    std::vector<TCueTrack> Tracks;
    TCueTimeHint TimeHint = TCueTimeHint::None;
};

// The sheet beside a file: its extension replaced by ".cue".
std::string CuePathOf(const std::string& sourcePath);

// Reads a sheet for a file of frameCount frames (first: its first header).
// wavOutput chooses ".wav" over ".mp3" for the track names. A sheet that is
// not UTF-8 is read for the legacy tag code page, as the tags beside it
// (DecodeLegacyText). Raises the user's text on an invalid sheet.
// framesPerSecond: what the third time field counts (CueHundredths or
// CueCDFrames).
TCueSheet ReadCueSheet(const std::string& path, const TFrameHeader& first, int32_t frameCount,
                       bool wavOutput, const TMessageTable& messages,
                       TCodePage codePage = BuiltInCodePage, int framesPerSecond = CueHundredths);
TCueSheet ParseCueSheet(std::string_view text, const TFrameHeader& first, int32_t frameCount,
                        bool wavOutput, int framesPerSecond = CueHundredths);

// Replaces the characters a file name cannot hold. Control characters become
// blanks as well, and no separator survives, so the result names an entry of
// one folder.
std::string MakeFileNameSafe(std::string name);

// A text from a sheet as a tag holds it: control characters blanked, blanks
// trimmed, at most MaxCueTagText bytes of whole characters.
constexpr size_t MaxCueTagText = 1024;
std::string MakeTagTextSafe(std::string_view text);

} // namespace mivelo
