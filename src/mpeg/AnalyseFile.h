// Opening a file: mapping, analysing and building the file model.
#pragma once

#include <cstdint>
#include <string>

#include "base/Caller.h"
#include "mpeg/FileModel.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

constexpr int MaxAnalysisAttempts = 25;

// The analysis proper on a mapped view of the whole file: tags, wrapper,
// frames. The loudness of the ending needs the decoder and is measured by the
// open step above this layer.
void AnalyseFile(TFileModel& model, const uint8_t* view, uint32_t size,
                 const TAnalysisOptions& options, TCaller& caller);

} // namespace mivelo
