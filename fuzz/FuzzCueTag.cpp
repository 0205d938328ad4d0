// Fuzz target: arbitrary bytes as a file whose ID3v2 tag may hold a CUE sheet
// (a GEOB object): the analysis finds it, the embedded sheet is read as a
// split reads it, and a track's tag carries the frames of the file's tag.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cue/CueSplit.h"
#include "cue/TrackTags.h"
#include "mpeg/AnalyseFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mivelo;
    if (size == 0 || size > (1u << 22)) return 0;
    TFileModel model;
    try {
        AnalyseFile(model, data, static_cast<uint32_t>(size), {}, QuietCaller());
        const std::string_view sheet = EmbeddedCueSheet(data, static_cast<uint32_t>(size), model);
        if (!sheet.empty()) {
            const TCueSheet cue = ParseCueSheet(sheet, model.FirstHeader, model.FrameCount, false);
            CueOutputFolder("/music/album.mp3", cue, model.ID3v2);
        }
        // The tag as the split reads it: where the analysis found it, cut
        // to what the file holds.
        const uint64_t at = model.RIFFHeaderSize;
        if (model.ID3v2.Size > 0 && at <= size) {
            const auto tagSize = static_cast<uint32_t>(
                std::min<uint64_t>(static_cast<uint64_t>(model.ID3v2.Size), size - at));
            TTrackTags tags;
            tags.Title = "t";
            TrackID3v2Tag(tags, data + at, tagSize);
        }
    } catch (const TUserError&) {
    }
    return 0;
}
