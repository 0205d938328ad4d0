// Opening a file whose in-place save was interrupted: its journal is used
// only when it can be trusted (a regular file of the user, who owns the file
// too, mode 0600), is whole (every digest holds), belongs to this file and
// was not applied already, and when every region it names holds either the
// bytes it had before the save or the ones the save gives it. Then the file
// is rolled back, or, when every change was applied, the save is finished.
// Anything else writes nothing and leaves the journal where it is.
#pragma once

#include <string>

#include "base/MessageTable.h"

namespace mivelo {

enum class TRecovery {
    None,           // no journal
    RolledBack,     // the file is as it was before the save
    Completed,      // the save was finished
    Foreign,        // not the user's own, or open to others: left alone
    Damaged,        // cannot be read whole: left alone
    FileChanged,    // the file holds what neither the old nor the new file held
    AlreadyApplied, // applied before: not again
    OtherFile,      // belongs to another file (the one named so was replaced)
};

struct TRecoveryResult {
    TRecovery Outcome = TRecovery::None;
    std::string JournalPath;
    // The file changed: RolledBack or Completed.
    bool Changed() const {
        return Outcome == TRecovery::RolledBack || Outcome == TRecovery::Completed;
    }
};

// With the exclusive lock (a save running in another process is a conflict,
// refused with the access-denied text). A journal under the file's own name,
// or one under another name in its folder that belongs to this very file (it
// was renamed after the crash). Errors: RecoveryFailed with the reason.
TRecoveryResult RecoverInterruptedSave(const std::string& path, const TMessageTable& messages);

// What the user is told, naming the file and the journal; "" for None.
std::string RecoveryText(const TRecoveryResult& result, const std::string& path,
                         const TMessageTable& messages);

} // namespace mivelo
