// Fuzz target: arbitrary bytes as a CUE sheet beside a file of some frames:
// the reading (in hundredths or CD frames), then the folder and track names
// the split would use, which must each name one entry of the source's folder,
// and the tracks' tags, whose texts hold no control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "cue/CueSplit.h"
#include "cue/TrackTags.h"
#include "tags/TrailingTags.h"

namespace {

using namespace mivelo;

void CheckNames(const TCueSheet& sheet) {
    const std::filesystem::path folder = CueOutputFolder("/music/album.mp3", sheet, TID3v2{});
    const std::string name = folder.filename().string();
    if ((folder != "/music" && folder.parent_path() != "/music") || name == "." || name == "..")
        std::abort();
    for (const TCueTrack& t : sheet.Tracks)
        if (t.Name.find('/') != std::string::npos || t.Name.empty()) std::abort();
    for (size_t i = 0; i < sheet.Tracks.size(); ++i) {
        const TTrackTags tags = TrackTagsOf(sheet, i);
        for (const std::string* text : {&tags.Title, &tags.Performer, &tags.Album, &tags.Genre})
            for (const char c : *text)
                if (static_cast<unsigned char>(c) < ' ') std::abort();
        if (TrackID3v2Tag(tags, nullptr, 0).empty()) std::abort();
        TrackID3v1Tag(tags, nullptr, TCodePage::ChineseSimplified);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFrameHeader first{};
    DecodeFrameHeader(first, 0x64FBFFu); // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int32_t frames = size > 0 ? 1 + data[0] * 1000 : 5000;
    try {
        CheckNames(ParseCueSheet(text, first, frames, size % 2 == 0,
                                 size % 3 == 0 ? CueCDFrames : CueHundredths));
    } catch (const TUserError&) {
        // An invalid sheet is refused with a text.
    }
    return 0;
}
