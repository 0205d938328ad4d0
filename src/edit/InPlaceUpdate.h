// Save rewrites the open file itself: its bytes are rearranged inside one
// writable view, pieces that end up later moved first (last piece first),
// pieces that end up earlier moved afterwards (first piece first), and the
// file is cut to its new length at the end. Every condition of the layout is
// checked and the space is reserved before the first byte moves, so a save
// that cannot be completed leaves the file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "edit/OutputPlan.h"
#include "edit/WritePump.h"
#include "mpeg/FileModel.h"

namespace mivelo {

class TMessageTable;
class TMusicCRC;

// The file's times before the save touched it.
struct TFileStamp {
    TFileTime Access;
    TFileTime Modify;
};

// Reserves the bytes of the rearranged file (newSize when it grows, and any
// holes of the file as it is) so that writing through the view cannot run out
// of disk space; when that fails the file is given back its size and times.
// Also refuses a file whose size is no longer oldSize (changed by another
// program since it was analysed). Errors carry the disk-full hint.
TFileStamp ReserveInPlace(const std::string& path, uint32_t oldSize, uint64_t newSize,
                          const TMessageTable& messages);

// Gives the file back the size and times it had before ReserveInPlace
// (nothing reported).
void CutBack(const std::string& path, uint32_t size, const TFileStamp& stamp);

// After the view is flushed and unmapped: the file's length becomes size, its
// last-access and last-write times time (when preserveDate).
void FinishInPlace(const std::string& path, uint64_t size, bool preserveDate, const TFileTime& time,
                   const TMessageTable& messages);

// Renames the saved file without replacing a file that is already there.
// Returns the name the file has afterwards.
std::string RenameSaved(const std::string& path, const std::string& newPath);

// A copy inside the view that is right even where source and target overlap.
void MoveBytes(uint8_t* view, uint64_t target, uint64_t source, uint64_t count);

// In place: every condition the passes rely on, checked before the first byte
// moves (internal-consistency errors).
void CheckInPlaceLayout(const TFileModel& model, const TOutputPlan& plan, uint64_t viewSize);

// The backward pass, head pass, forward step and tail pass in the view: every
// piece in its final place.
void RunInPlaceMoves(uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                     const TID3v1Tag& id3v1);

// Then the gains and CRCs of the frames in their final places, written to the
// file fd (the view shows them too). With keepModel the frame table is
// rewritten to describe the saved file (TFileModel::Frames[0 .. FrameCount])
// and the CRC errors recounted. music, when given, is fed the frames' final
// bytes. Write errors carry the disk-full hint.
struct TInPlaceOutcome {
    int32_t CRCErrors = 0;
};
TInPlaceOutcome RunInPlaceGains(const uint8_t* view, int fd, TFileModel& model,
                                const TOutputPlan& plan, bool keepModel, TWritePump& pump,
                                TMusicCRC* music = nullptr);

} // namespace mivelo
