// Opening a file: mapping, analysing and building the file model.
#pragma once

#include <cstdint>
#include <string>

#include "mpeg/Caller.h"
#include "mpeg/FileModel.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

constexpr int MaxAnalysisAttempts = 25;

// The analysis proper on a mapped view of the whole file.
void AnalyseFile(TFileModel& model, const uint8_t* view, uint32_t size,
                 const TAnalysisOptions& options, TCaller& caller);

// Maps the file read-only, analyses it and unmaps it again. On failure the
// model must not be used.
TFileModel OpenFile(const std::string& path, const TAnalysisOptions& options, TCaller& caller);

} // namespace mivelo
