// Fuzz target: arbitrary bytes as a file whose ID3v2 tag may hold a CUE sheet
// (a GEOB object): the analysis finds it, and the embedded sheet is read as a
// split reads it.
#include <cstddef>
#include <cstdint>

#include "cue/CueSplit.h"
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
    } catch (const TUserError&) {
    }
    return 0;
}
