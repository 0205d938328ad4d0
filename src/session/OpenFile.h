// Opening a file: mapping it, analysing it and measuring the loudness of its
// ending through the decoder, then unmapping it again.
#pragma once

#include <cstdint>
#include <string>

#include "base/Caller.h"
#include "mpeg/FileModel.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

// The analysis and the ending's loudness on a mapped view of the whole file.
void AnalyseAndMeasure(TFileModel& model, const uint8_t* view, uint32_t size,
                       const TAnalysisOptions& options, TCaller& caller);

// Maps the file read-only, analyses it and unmaps it again. On failure the
// model must not be used.
TFileModel OpenFile(const std::string& path, const TAnalysisOptions& options, TCaller& caller);

} // namespace mivelo
