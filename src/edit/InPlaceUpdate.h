// Save rewrites the open file itself: its bytes are rearranged inside one
// writable view, pieces that end up later moved first (last piece first),
// pieces that end up earlier moved afterwards (first piece first), and the
// file is cut to its new length at the end. Every condition of the layout is
// checked and the steps are planned into a journal (SaveJournal.h) before
// the first byte moves, so a save that fails or is killed leaves the old or
// the new file.
#pragma once

#include <cstdint>
#include <string>

#include "edit/OutputPlan.h"
#include "edit/SaveJournalChanges.h"
#include "edit/WritePump.h"
#include "mpeg/FileModel.h"

namespace mivelo {

class TMessageTable;
class TMusicCRC;

// Renames the saved file without replacing a file that is already there.
// Returns the name the file has afterwards.
std::string RenameSaved(const std::string& path, const std::string& newPath);

// In place: every condition the passes rely on, checked before the first byte
// moves (internal-consistency errors).
void CheckInPlaceLayout(const TFileModel& model, const TOutputPlan& plan, uint64_t viewSize);

// The backward pass, head pass, forward step and tail pass, planned from the
// file as it is (view): every piece's way to its final place, as steps.
void RunInPlaceMoves(const uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                     const TID3v1Tag& id3v1, TInPlaceOps& ops);

// Whether any piece changes its place.
bool InPlaceMovesAnything(const uint8_t* view, TFileModel& model, const TOutputPlan& plan);

// Then the gains and CRCs of the frames in their final places: the changed
// bytes of each, as steps that follow the moves. With keepModel the frame
// table is rewritten to describe the saved file (TFileModel::Frames[0 ..
// FrameCount]) and the CRC errors recounted. music, when given, is fed the
// frames' final bytes.
struct TInPlaceOutcome {
    int32_t CRCErrors = 0;
};
TInPlaceOutcome RunInPlaceGains(const uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                                bool keepModel, TWritePump& pump, TInPlaceOps& ops,
                                TMusicCRC* music = nullptr);

} // namespace mivelo
