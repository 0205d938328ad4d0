// Language, settings and CUE files are read only when they are regular files
// of a sensible size: a pipe, a device or a folder of such a name, or a huge
// file, gives a clear error at once instead of a hang or a grown process.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "base/Errors.h"
#include "cue/CueSheet.h"
#include "io/MapFile.h"
#include "io/TextFile.h"
#include "lang/LanguageFile.h"
#include "settings/IniFile.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

struct TReader {
    const char* Name;
    void (*Read)(const std::string& path);
};

const TReader Readers[] = {
    {"settings file", [](const std::string& p) { TIniFile file(p, true); }},
    {"language file", [](const std::string& p) { OpenLanguageFile(p); }},
    {"CUE sheet",
     [](const std::string& p) {
         test::THeaderFields fields;
         ReadCueSheet(p, test::DecodeFields(fields), 1000, false, TMessageTable(),
                      TCodePage::Western, 100);
     }},
};

// The text of the error a reader raises, empty when it raised none.
std::string ErrorOf(const TReader& reader, const std::string& path) {
    try {
        reader.Read(path);
    } catch (const TUserError& e) {
        return e.what();
    }
    return {};
}

TEST(TextFileTest, OnlyRegularFilesOfAtMostOneMebibyteAreRead) {
    test::TTempDir dir;
    const std::string fifo = (dir.Path() / "pipe.Mivelo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir.Path() / "folder.Mivelo.ini").string();
    fs::create_directory(folder);
    const std::string huge = (dir.Path() / "huge.Mivelo.ini").string();
    std::ofstream(huge) << "[Global]\n" << std::string(MaxTextFileBytes, ';');
    const std::string fits = (dir.Path() / "fits.Mivelo.ini").string();
    std::ofstream(fits) << "[Global]\nFontSize=9\n" << std::string(MaxTextFileBytes - 20, ';');
    const TMessageTable messages;
    struct TCase {
        std::string Path;
        std::string Reason; // empty: read
    };
    const TCase cases[] = {
        {fifo, messages.String(NotARegularFile)},
        {"/dev/zero", messages.String(NotARegularFile)},
        {folder, SystemErrorText(EISDIR)},
        {huge, messages.String(TextFileTooLarge)},
        {fits, ""},
    };
    for (const TCase& c : cases) {
        if (c.Reason.empty()) {
            EXPECT_TRUE(ReadTextFile(c.Path, messages).has_value());
            continue;
        }
        EXPECT_THROW(ReadTextFile(c.Path, messages), TUserError) << c.Path;
        for (const TReader& reader : Readers)
            EXPECT_EQ(ErrorOf(reader, c.Path), c.Path + " - " + c.Reason) << reader.Name;
    }
    EXPECT_FALSE(ReadTextFile((dir.Path() / "missing").string(), messages).has_value());
}

} // namespace
} // namespace mivelo
