// The fault campaigns of the in-place save (cut, gain, growth by silence,
// RIFF wrapping) and of Save As on one file: every call of the disk layer
// made to fail in turn (ENOSPC, then EIO), and the power lost at every call
// in turn. Prints the counts; fails when any file ended neither old nor new,
// a message was wrong, or a journal or temporary file was left over.
// Usage: benchfaults FILE [WORK_FOLDER [KIND [FAULT]]]
//   KIND: cut, gain, silence, wav or save-as; FAULT: enospc, eio or power
//   (all of them when left out).
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/FaultCampaign.h"

using namespace mivelo;
using namespace mivelo::fault;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchfaults FILE [WORK_FOLDER [KIND [FAULT]]]\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string work =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "mivelo-faults").string();
    std::filesystem::create_directories(work);
    std::printf("fault campaign on %s (%ju bytes)\n", source.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(source)));
    bool clean = true;
    int64_t trials = 0;
    const std::string onlyKind = argc > 3 ? argv[3] : "";
    const std::string onlyFault = argc > 4 ? argv[4] : "";
    for (const TSaveKind& kind : SaveKinds()) {
        if (!onlyKind.empty() && kind.Name != onlyKind) continue;
        const struct {
            const char* Name;
            TFault Fault;
            int Error;
        } runs[] = {{"enospc", TFault::Fail, ENOSPC},
                    {"eio", TFault::Fail, EIO},
                    {"power", TFault::PowerLoss, 0}};
        for (const auto& run : runs) {
            if (!onlyFault.empty() && run.Name != onlyFault) continue;
            const TCounts counts = RunCampaign(source, kind, work, run.Fault, run.Error);
            std::printf("%s\n", Describe(kind, run.Fault, run.Error, counts).c_str());
            std::fflush(stdout);
            for (const std::string& p : counts.Problems)
                std::fprintf(stderr, "    %s\n", p.c_str());
            clean = clean && counts.Clean();
            trials += counts.Trials;
        }
    }
    std::printf("  %lld trials, %s\n", static_cast<long long>(trials),
                clean ? "every file old or new" : "FAULTS FOUND");
    return clean ? 0 : 1;
}
