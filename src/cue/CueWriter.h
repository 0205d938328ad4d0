// The CUE sheet writer: finds the pauses between the pieces of a file from the
// frames' energies and writes a sheet with one track per piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mpeg/FileModel.h"

namespace mivelo {

struct TSettings;

constexpr int32_t EnergyBinCount = 8192;
constexpr int32_t MinCueBoundaryRun = 20; // frames of quiet a boundary needs
constexpr int32_t CueEndMargin = 200;     // a last boundary this close to the end is dropped

// The shortest distance between a boundary and the file's ends, and the
// half-width of the zone blocked around each boundary.
int32_t MinTrackFrames(const TFrameHeader& first, int minimumCueTrackLength);

// Frames whose Energy is below this count as quiet: the quietest sixteenth.
int32_t QuietLimit(const TScanResult& model);

// Track starts in increasing order, the first 0 (none for a file of 200
// frames or fewer). Reads Energy of every frame.
std::vector<int32_t> FindCueTrackStarts(const TScanResult& model, int32_t minTrackFrames);

// The sheet, lines ending in CR LF. Its FILE line names the audio as other
// programs find it from the sheet beside it: by its file name, of type MP3.
// framesPerSecond: what the times' third field counts (CueFramesPerSecond).
std::string CueSheetText(const std::string& sourcePath, const TFrameHeader& first,
                         const std::vector<int32_t>& starts, int framesPerSecond = 100);

// Writes the sheet beside sourcePath (extension ".cue"), overwriting it. The
// energies must have been measured (the volume proposal or a levels-only
// measurement of the frames that matter). Returns the sheet's path; the
// number of tracks written goes to trackCount when given.
std::string WriteCueSheet(const std::string& sourcePath, const TScanResult& model,
                          const TSettings& settings, size_t* trackCount = nullptr);

} // namespace mivelo
