// Writing edited files from a long source: Save As of a trimmed range against
// a plain copy of the same bytes and the tools that cut without re-encoding,
// and an in-place gain change against mp3gain.
// Usage: benchedit MIVELO_CLI FILE...
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "io/FileLock.h"
#include "session/EditSession.h"
#include "settings/SettingsModel.h"
#include "support/BenchTools.h"

using namespace mivelo;
using namespace mivelo::bench;

namespace {

constexpr uint32_t CutSeconds = 300; // five minutes off each end

// An edit as the window makes it, then Save (out empty) or Save As; the
// estimate's refresh after the change is timed with the write.
TWriteResult Write(TEditSession& session, const std::string& out, int32_t begin, int32_t end,
                   int gain) {
    session.SetTrim(begin, end);
    session.SetAmplification(gain);
    if (out.empty()) return *session.Save();
    return session.SaveAs(out);
}

void SaveAsBench(const std::string& cli, const std::string& path, const std::string& scratch) {
    TSettings s;
    SetDefaults(s);
    s.CheckBoxCloseAfterSave = false;
    TEditSession session(QuietCaller(), s);
    session.Open(path);
    const TFileModel& m = session.Model();
    const auto cut = static_cast<int32_t>(SecondsToFrames(m.FirstHeader, CutSeconds));
    const std::string out = scratch + "/saveas.mp3";
    uint64_t bytes = 0;
    const double ours = BestSeconds([&] { bytes = Write(session, out, cut, cut, 0).BytesWritten; });
    // A Save As to a new name, as cp makes a new file.
    const double fresh = BestSeconds([&] {
        std::filesystem::remove(out);
        Write(session, out, cut, cut, 0);
    });
    // The window proves every save it makes: the same save with its proof.
    session.SetProveSaves(true);
    const double proven = BestSeconds([&] { Write(session, out, cut, cut, 0); });
    session.SetProveSaves(false);

    // cp of exactly the bytes the save wrote: the limit for any tool.
    const std::string same = scratch + "/same-bytes.mp3";
    std::filesystem::copy_file(out, same, std::filesystem::copy_options::overwrite_existing);
    const uint32_t total = FramesToSeconds(m.FirstHeader, static_cast<uint32_t>(m.FrameCount));
    const std::string from = std::to_string(CutSeconds);
    const std::string to = std::to_string(total - CutSeconds);
    std::vector<TRow> rows = {
        {"mivelo Save As (writer), over the last one", ours},
        {"mivelo Save As (writer), a new file", fresh},
        {"mivelo Save As with its proof", proven},
        {"cp of the same bytes",
         BestCommandSeconds("cp " + ShellQuote(same) + " " + ShellQuote(scratch + "/cp.mp3"))},
        {"mivelo-cli save -o (open + write)",
         BestCommandSeconds(ShellQuote(cli) + " save " + ShellQuote(path) + " -o " +
                            ShellQuote(out) + " --begin-time " + from + " --end-time " + from)},
    };
    if (CommandExists("ffmpeg"))
        rows.push_back({"ffmpeg -ss -to -c copy",
                        BestCommandSeconds("ffmpeg -v error -y -ss " + from + " -to " + to +
                                           " -i " + ShellQuote(path) + " -c copy " +
                                           ShellQuote(scratch + "/ffmpeg.mp3"))});
    if (CommandExists("mp3splt")) {
        const auto minutes = [](uint32_t sec) {
            return std::to_string(sec / 60) + "." + std::to_string(sec % 60);
        };
        rows.push_back({"mp3splt", BestCommandSeconds("mp3splt -q -f -d " + ShellQuote(scratch) +
                                                      " -o mp3splt " + ShellQuote(path) + " " +
                                                      minutes(CutSeconds) + " " +
                                                      minutes(total - CutSeconds))});
    }
    PrintTable("Save As of " + path + " without its first and last 5 minutes",
               static_cast<double>(bytes), rows);
}

double BestSettled(const std::string& path, const std::function<void(int)>& run, int runs = 6) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        Settle(path);
        best = std::min(best, BestSeconds([&] { run(i); }, 1));
    }
    return best;
}

void GainBench(const std::string& cli, const std::string& path, const std::string& scratch) {
    TSettings s;
    SetDefaults(s);
    s.CheckBoxCloseAfterSave = false;
    s.RadioButtonID3Remove = 0;
    const std::string work = scratch + "/gain.mp3";
    std::filesystem::copy_file(path, work, std::filesystem::copy_options::overwrite_existing);
    TEditSession session(QuietCaller(), s);
    session.Open(work);
    const TFileModel& m = session.Model();
    // Alternating +1 and -1 keeps the file as it was for the next round; the
    // model stays open and up to date between the saves.
    const auto sign = [](int i) { return i % 2 == 0 ? 1 : -1; };
    const auto shell = [](const std::string& command) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    };
    std::vector<TRow> rows = {
        {"mivelo Save in place, gain only",
         BestSettled(work, [&](int i) { Write(session, {}, 0, 0, sign(i)); })},
        {"mivelo Save in place, gain only, with its proof",
         BestSettled(work,
                     [&](int i) {
                         session.SetProveSaves(true);
                         Write(session, {}, 0, 0, sign(i));
                         session.SetProveSaves(false);
                     })},
        {"mivelo-cli save --gain (open + write)",
         BestSettled(work,
                     [&](int i) {
                         shell(ShellQuote(cli) + " save " + ShellQuote(work) + " --gain " +
                               std::to_string(sign(i)));
                     })},
    };
    if (CommandExists("mp3gain"))
        rows.push_back({"mp3gain -g", BestSettled(work, [&](int i) {
                            shell("mp3gain -q -g " + std::to_string(sign(i)) + " " +
                                  ShellQuote(work));
                        })});
    PrintTable("Gain change in place of " + path, static_cast<double>(m.FileSize), rows);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: benchedit MIVELO_CLI FILE...\n");
        return 2;
    }
    const std::string cli = argv[1];
    const std::string scratch =
        (std::filesystem::temp_directory_path() / "mivelo-bench-edit").string();
    std::filesystem::create_directories(scratch);
    for (int i = 2; i < argc; ++i) {
        SaveAsBench(cli, argv[i], scratch);
        GainBench(cli, argv[i], scratch);
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
