// The texts of the information display, computed from the file model as plain
// data, so that the window and the command line show the same.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/MessageTable.h"
#include "mpeg/FileModel.h"

namespace mivelo {

extern const char* const VersionNames[4];
extern const char* const LayerNames[4];
extern const char* const ModeNames[4];

// The words the display shows for a flag: [0] no, [1] yes. Taken from the
// message table once at start-up.
using TYesNo = std::array<std::string, 2>;
TYesNo YesNoFrom(const TMessageTable& messages);

struct TTagTexts {
    bool Enabled = false;
    std::string Title, Artist, Album, Year, Comment, Genre;
};

struct TFileInfo {
    uint32_t TotalSeconds = 0;
    std::string Type;
    std::string Id3;
    std::string Crc;
    std::string Length;
    std::string Bitrate;
    // Advanced values
    std::string FirstFrameMissing;
    std::string FirstFrameInvalid;
    std::string LastFrameIncomplete;
    std::string MissingHeaderCount;
    std::string AverageBitrate;
    std::string HeaderCount;
    std::string MemoryUsage;
    std::string WavEmbedded;
    std::vector<std::string> Inconsistencies;
    std::vector<std::string> MissingHeaders;
    TTagTexts ID3v1;
    TTagTexts ID3v2;
    std::string Ending; // "自然" or "生硬", in the language of the messages
    bool EndingAbrupt = false;
    // Where the stream changes and to what ("0:30.04 (frame 1150): MPEG 1
    // layer III 44100Hz 192 kbit/s"); empty when it does not.
    std::vector<std::string> StreamChanges;
    // Valid frames the analysis leaves out: "0.24 s (9 frames) from 0:30.04", or empty.
    std::string LeftOut;
};

std::vector<std::string> StreamChangeLines(const TFileModel& model);
// The seconds the left-out frames play, "0.24".
std::string LeftOutSeconds(const TFileModel& model);

// tagsEnabled: 1, or 0 while the tags are switched off. tagCodePage: the
// legacy tag code page the ID3v1 texts are read for (the ID3v2 texts were
// read for it by the analysis).
TFileInfo BuildFileInfo(const TFileModel& model, const TMessageTable& messages, const TYesNo& yesNo,
                        int tagsEnabled, TCodePage tagCodePage = BuiltInCodePage);

// Average over the whole file, tags included, in kbit/s.
double AverageBitrateKbps(const TFileModel& model);
// Header fields whose bits differ between frames, in display order.
std::vector<std::string> InconsistentFields(uint32_t constantBits);
// The same in the language of messages.
std::vector<std::string> InconsistentFields(uint32_t constantBits, const TMessageTable& messages);

} // namespace mivelo
