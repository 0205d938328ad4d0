// The fault campaigns of the in-place save and Save As: for every call N of
// the disk layer (DiskIO.h) in turn, the save runs in a child process with
// call N failing, or with the power lost at call N; the file is then opened
// again as the user would, and it must be the old file or the new one, with
// the right message and no journal or temporary file left over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/EditSession.h"

namespace mivelo::fault {

struct TSaveKind {
    std::string Name;
    std::function<void(TSettings&)> Settings; // may be empty
    std::function<void(TEditSession&)> Edit;
    bool SaveAs = false;
};

// The four kinds of in-place save and Save As.
std::vector<TSaveKind> SaveKinds();

struct TCounts {
    int64_t Trials = 0;
    int64_t Old = 0, New = 0, Neither = 0;
    int64_t WrongMessages = 0;
    int64_t JournalsLeft = 0;    // after the next opening
    int64_t TemporariesLeft = 0; // after the next write into the folder
    int64_t Crashed = 0;         // a child that died of a signal or an assertion
    std::vector<std::string> Problems;
    bool Clean() const {
        return Neither == 0 && WrongMessages == 0 && JournalsLeft == 0 && TemporariesLeft == 0 &&
               Crashed == 0;
    }
};

enum class TFault { Fail, PowerLoss };

// source: the file to save (copied into folder for each trial); windowLimit
// as TSaveJournal::StopAfterChangesForTesting takes it (0: the usual).
TCounts RunCampaign(const std::string& source, const TSaveKind& kind, const std::string& folder,
                    TFault fault, int error, uint64_t windowLimit = 0);

// One line of counts.
std::string Describe(const TSaveKind& kind, TFault fault, int error, const TCounts& counts);

} // namespace mivelo::fault
