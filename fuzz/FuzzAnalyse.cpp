// Fuzz target: the whole analysis of arbitrary bytes as a file, and the
// proof's own walk of its tags.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "edit/ProofTags.h"
#include "session/OpenFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) return 0;
    mivelo::FindProofTags({data, size});
    mivelo::TFileModel model;
    try {
        mivelo::AnalyseAndMeasure(model, data, static_cast<uint32_t>(size), {},
                                  mivelo::QuietCaller());
    } catch (const mivelo::TUserError&) {
        // A refused file is a normal outcome; anything else escapes and is a finding.
    }
    return 0;
}
