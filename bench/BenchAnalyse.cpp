// Opening (mapping and analysing) a long file, against a plain read of the
// same bytes and the tools a user would run instead to count frames.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "session/OpenFile.h"
#include "support/BenchTools.h"

using namespace mivelo;
using namespace mivelo::bench;

// Reads in 1 MiB pieces and drops the bytes, so the time is that of the reads alone; end of file
// (0) and a read error (-1) both end the loop.
static void PlainRead(const std::string& path) {
    std::vector<char> buffer(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchanalyse FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        int frames = 0;
        uint32_t size = 0;
        // The model is local to the lambda, so destroying it is timed as well. Each run overwrites
        // frames and size, and the last run's values go into the table.
        const double ours = BestSeconds([&] {
            const TFileModel m = OpenFile(path, {}, QuietCaller());
            frames = m.FrameCount;
            size = m.FileSize;
        });
        // The analysis has to stay the first row, because PrintTable divides every time by that of
        // the first.
        std::vector<TRow> rows = {{"mivelo analysis", ours},
                                  {"plain read", BestSeconds([&] { PlainRead(path); })}};
        // A tool that isn't installed gets no row at all; one that is there but fails gets a row
        // with "n/a".
        if (CommandExists("ffprobe"))
            rows.push_back({"ffprobe -count_packets",
                            BestCommandSeconds("ffprobe -v error -count_packets -select_streams a "
                                               "-show_entries stream=nb_read_packets " +
                                               ShellQuote(path))});
        if (CommandExists("mp3val"))
            rows.push_back({"mp3val", BestCommandSeconds("mp3val " + ShellQuote(path))});
        PrintTable("Analysis of " + path + ", " + std::to_string(frames) + " frames", size, rows);
    }
    return 0;
}
