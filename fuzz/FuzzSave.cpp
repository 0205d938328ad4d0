// Fuzz target: arbitrary bytes as a file, analysed and then saved with an edit
// the last bytes choose, once as Save As and once in place. Whatever the
// input, the writer writes exactly the size it announced and both saves give
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "session/EditSession.h"

namespace {

using namespace mivelo;

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                              std::string("/mivelo-fuzz-XXXXXX");
        if (!mkdtemp(pattern.data())) std::abort();
        for (const char* sub : {"/a", "/b"})
            if (mkdir((pattern + sub).c_str(), 0700) != 0) std::abort();
        return pattern;
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

// The edit, from the last eight bytes of the input.
struct TEdit {
    TSettings Settings;
    int32_t Begin = 0, End = 0;
    int Gain = 0, FadeIn = 0, FadeOut = 0;
    int TagsEnabled = 1;
};

TEdit EditFrom(const uint8_t* data, size_t size, const TFileModel& m) {
    uint8_t c[8] = {};
    for (size_t i = 0; i < 8 && i < size; ++i) c[i] = data[size - 1 - i];
    TEdit e;
    const int32_t frames = m.FrameCount;
    e.Begin = frames > 0 ? c[0] % (frames / 2 + 1) : 0;
    e.End = frames > 0 ? c[1] % (frames / 2 + 1) : 0;
    e.Settings.CheckBoxCleanup = c[2] & 1;
    e.Settings.CheckBoxKeepID3v2 = c[2] & 2;
    e.Settings.CheckBoxKeepExtraInfo = c[2] & 4;
    e.Settings.CheckBoxRemoveLastFrame = c[2] & 8;
    e.Settings.CheckBoxSaveWAV = (c[2] & 16) && m.FirstHeader.Layer == Layer3;
    e.Settings.RadioButtonID3Remove = c[3] % 3;
    e.Settings.ComboBoxAddSilenceBeginning = (c[3] >> 4) % 3;
    e.Settings.ComboBoxAddSilenceEnd = (c[4] >> 4) % 3;
    e.Settings.CheckBoxSave_WithTime = false;
    e.TagsEnabled = (c[4] & 1) ? 0 : 1;
    if (m.FirstHeader.Layer == Layer3) {
        e.Gain = c[5] % 17 - 8;
        e.FadeIn = c[6] % 33;
        e.FadeOut = c[7] % 33;
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 22)) return 0;
    // One name in two folders: an ID3v1 tag made from the file name is the same.
    const std::string source = Folder() + "/a/song.mp3";
    const std::string copy = Folder() + "/b/song.mp3";
    const std::string saved = Folder() + "/saved.mp3";
    WriteFile(source, data, size);
    WriteFile(copy, data, size);
    std::remove(saved.c_str());
    try {
        TEditSession first(QuietCaller());
        first.Open(source);
        const TEdit e = EditFrom(data, size, first.Model());
        // The edit as the window's controls set it once the file is open.
        const auto edit = [&e](TEditSession& session, bool closeAfter) {
            TSettings settings = e.Settings;
            settings.CheckBoxCloseAfterSave = closeAfter;
            session.SetSettings(settings);
            session.SetTrim(e.Begin, e.End);
            session.SetAmplification(e.Gain);
            session.SetFadeIn(e.FadeIn);
            session.SetFadeOut(e.FadeOut);
            session.SetTagsEnabled(e.TagsEnabled != 0);
        };
        edit(first, false);
        const uint64_t announced = first.Estimate().OutputSize;
        first.SaveAs(saved);
        const std::vector<char> asNew = ReadFile(saved);
        if (asNew.size() != announced) {
            std::fprintf(stderr, "wrote %zu bytes, announced %llu\n", asNew.size(),
                         static_cast<unsigned long long>(announced));
            std::abort();
        }

        TEditSession second(QuietCaller());
        second.Open(copy);
        edit(second, true);
        const std::optional<TWriteResult> result = second.Save();
        if (!result || ReadFile(result->FinalPath) != asNew) {
            std::fprintf(stderr, "Save in place and Save As differ\n");
            std::abort();
        }
    } catch (const TUserError&) {
        // Refused files and refused edits are normal outcomes.
    }
    return 0;
}
