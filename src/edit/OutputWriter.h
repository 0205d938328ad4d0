// The one routine every output goes through: Save (in place), Save As, each
// CUE track, the external preview (new files) and the built-in preview (a
// memory buffer). Frames are copied byte for byte from a mapped view of the
// source; only Layer III gains and their CRCs change.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/Caller.h"
#include "edit/OutputPlan.h"
#include "mpeg/FileModel.h"

namespace mivelo {

struct TSettings;

enum class TOutputTarget {
    NewFile, // OutputPath given
    InPlace, // neither OutputPath nor MemoryTarget
    Memory,  // MemoryTarget given
};

// Where a planned output goes.
struct TWriteTarget {
    std::string SourcePath;
    // The new file; empty: no named file.
    std::string OutputPath;
    // Receives the output instead of a file when its data is not null. The
    // writer never writes past its size: an output that does not fit fails.
    std::span<uint8_t> MemoryTarget{};
    // The open file's name without folder, as the window shows it; the ID3v1
    // tag created from the file name reads it. Empty: taken from SourcePath.
    std::string EditName;
    bool CloseAfter = false;
    bool ShowProgress = true;

    TOutputTarget Target() const {
        if (MemoryTarget.data()) return TOutputTarget::Memory;
        return OutputPath.empty() ? TOutputTarget::InPlace : TOutputTarget::NewFile;
    }
};

// What becomes of the open file once a write is over; the writer decides it,
// whoever holds the file acts on it.
enum class TAfterWrite {
    // The open file and its model are as they were: a new target was written,
    // or an in-place save found nothing to change.
    FileAsItWas,
    CloseFile,
    // In place: the model was updated to describe the saved file.
    ModelUpdated,
};

// The moments of a write whoever started it may act on; each may be empty.
struct TWriteHooks {
    // First of all: a running preview ends and lets the source go.
    std::function<void()> StopPreview;
    // Every check has passed and the output begins; a failure from here on
    // leaves the file as AfterFailedWrite says.
    std::function<void()> OutputBegins;
};

struct TWriteResult {
    // After an in-place update the file's new size, after a write to the
    // memory target the bytes put into it, after a named new file 0.
    uint64_t Value = 0;
    TAfterWrite Action = TAfterWrite::FileAsItWas;
    // In place with nothing to change: the file was left untouched.
    bool Skipped = false;
    uint64_t BytesWritten = 0;
    // Written frames plus added silence frames (a kept incomplete frame not
    // counted), and their duration.
    int32_t OutputFrames = 0;
    uint32_t DurationMs = 0;
    // In place: where the file ends up (renamed when CheckBoxSave_WithTime).
    std::string FinalPath;
};

// Writes the planned output (PlanOutput; for Save and Save As the size
// estimate's plan, which must be current). The plan gives the layout, so a
// CUE track or a preview gets figures of what is actually written.
// model is changed: the ID3v1 record by the tag preparation and, after an
// in-place save that keeps the file open, the whole description of the file.
// Errors are thrown (TUserError, TAssertionError); an output with no frames
// at all is refused.
TWriteResult WriteOutput(TFileModel& model, const TSettings& settings, const TOutputPlan& plan,
                         const TWriteTarget& target, TCaller& caller,
                         const TWriteHooks& hooks = {});

// What becomes of the open file when a write to target fails after its
// output began: an in-place update leaves a file the model may no longer
// describe; a new target closes the file only when it was to be closed after
// the write anyway.
TAfterWrite AfterFailedWrite(const TWriteTarget& target);

// A part of the open file for the window's players, written without a
// progress bar; the caller gives the output file or the memory target.
TWriteTarget PartTarget(const TFileModel& model);

// Where Save (outputPath empty) and Save As write.
TWriteTarget SaveTarget(const TFileModel& model, const TSettings& settings,
                        const std::string& outputPath);

} // namespace mivelo
