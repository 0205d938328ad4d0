// Where a Layer III stream can be cut at its start without losing audio. A
// frame's main data may begin in the frames before it (the bit reservoir);
// once those frames are cut, the decoder cannot find it and the first kept
// frames come out as a click or a gap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/MessageTable.h"
#include "mpeg/FileModel.h"

namespace mivelo {

// How many earlier frames the main data of `frame` borrows from (the
// scanner's reach); 0 outside the stream.
int32_t ReservoirReach(const TScanResult& scan, int32_t frame);

// The frame's main data begins before the file's first frame (a stream cut
// by another program): decoders play it as silence, and silence added
// before it would hand it the fill bytes instead.
bool BorrowsBeforeFile(const TScanResult& scan, int32_t frame);

// How many of the cut frames the first kept frame borrows from when the first
// `firstKept` frames are cut; 0 when nothing is cut.
int32_t BorrowedCutFrames(const TScanResult& scan, int32_t firstKept);

enum class TSnapKind {
    Clean,  // nothing from the target on borrows from a cut frame
    Silent, // only silent frames borrow from cut frames: nothing audible is lost
};

struct TSnapTarget {
    int32_t Frame = 0;
    TSnapKind Kind = TSnapKind::Clean;
};

// How far before the begin point a silent cut is still taken, in ms.
constexpr uint32_t SilentSnapReachMs = 100;

// The nearest begin point at or before firstKept where the cut spoils nothing
// audible: a silent frame within SilentSnapReachMs whose borrowing frames are
// all silent, or else the nearest frame from which on nothing borrows from
// the cut (at worst the first frame). Never later than firstKept, so the snap
// only ever keeps more of the user's audio, never less.
TSnapTarget SnapTarget(const TScanResult& scan, int32_t firstKept);

// A flag a frame: 1 where a cut before the frame keeps every later frame's
// main data (nothing from it on borrows from the frames before it), the
// boundaries DamageOfCutAt finds clean.
std::vector<uint8_t> CleanCutFlags(const TScanResult& scan);

// A flag a frame: 1 where its main data begins before it, in the frames
// before it or before the file's first frame (a stream another program cut):
// the frames `info --at` reports as borrowing, which the waveform view marks.
std::vector<uint8_t> BorrowingFrames(const TScanResult& scan);

// "the first kept frame borrows from N cut frames", in English (the CUE
// split's notes), or in the language of messages.
std::string BorrowWarningText(int32_t borrowed);
std::string BorrowWarningText(int32_t borrowed, const TMessageTable& messages);
// The note of a clean start at firstKept that adds frames silence frames:
// how many carry what the first kept frame borrows, or why none do (it
// borrows nothing from the cut, or its data begins before the file).
std::string CleanStartNoteText(const TScanResult& scan, int32_t firstKept, int32_t frames,
                               const TMessageTable& messages);

} // namespace mivelo
