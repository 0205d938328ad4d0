#include "session/OpenFile.h"

#include <optional>

#include "audio/EndingAhead.h"
#include "audio/EndingLoudness.h"
#include "edit/SaveJournalRecovery.h"
#include "io/FileLock.h"
#include "io/MapFile.h"
#include "mpeg/AnalyseFile.h"

namespace mivelo {

void AnalyseAndMeasure(TFileModel& model, const uint8_t* view, uint32_t size,
                       const TAnalysisOptions& options, TCaller& caller) {
    const bool ending = options.EndingLoudness || options.TrimAggressivity == 2;
    // The ending's decode, most of a song's opening, side by side with the scan.
    std::optional<TEndingAhead> ahead;
    if (ending && size >= EndingAheadMinBytes) ahead.emplace(view, size, options);
    AnalyseFile(model, view, size, options, caller);
    if (!ending || (ahead && ahead->Take(model, options, caller))) return;
    // Once the frames are known, while the view is still mapped.
    MeasureEnding(model, view, size, options, caller);
}

TFileModel OpenFile(const std::string& path, const TAnalysisOptions& options, TCaller& caller) {
    // A save that was interrupted is completed or undone before anything reads the file.
    const TRecoveryResult recovery = RecoverInterruptedSave(path, caller.Messages());
    if (recovery.Outcome != TRecovery::None)
        caller.Warning(RecoveryText(recovery, path, caller.Messages()));
    TFileModel model;
    model.Path = path;
    model.RecoveredOnOpen = recovery.Changed();
    TMappedFile view = MapFile(path, false, &model.FileTime, caller.Messages());
    model.FileSize = view.Size();
    model.Identity = IdentityOf(view.Handle());
    try {
        AnalyseAndMeasure(model, view.Data(), view.Size(), options, caller);
    } catch (const TUserError&) {
        // Zeros where the file was cut short mislead the analysis: the cut is the reason.
        view.CheckIntact();
        throw;
    }
    view.CheckIntact();
    UnmapInBackground(std::move(view));
    return model;
}

} // namespace mivelo
