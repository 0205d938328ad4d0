/*
 * Checks MapFile on real files in temporary folders: the bytes and time it delivers, the lock a
 * writable view holds, and the exact error texts for files it refuses. Most refusals go through
 * ErrorOf, which turns the exception into a string that can be compared. Expected texts are the
 * default ones of a TMessageTable, followed in several cases by the system's own reason.
 */
#include "io/MapFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Caller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

const TMessageTable Messages;

// Gives the error's text, or an empty string when mapping worked. The view is a temporary that
// ends with its statement, so a successful call leaves no lock behind; exceptions other than
// TUserError pass through.
std::string ErrorOf(const std::string& path, bool writable) {
    try {
        MapFile(path, writable, nullptr, Messages);
    } catch (const TUserError& e) {
        return e.what();
    }
    return "";
}

TEST(MapFile, MapsTheWholeFile) {
    test::TTempDir dir;
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    const auto path = dir.Write("a.mp3", bytes);
    TFileTime time;
    const TMappedFile view = MapFile(path, false, &time, Messages);
    ASSERT_EQ(view.Size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(view.Data(), view.Data() + 5), bytes);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Compared down to nanoseconds, so a time cut to whole seconds would fail on most file
    // systems.
    EXPECT_EQ(time, (TFileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}));
}

TEST(MapFile, WritableViewWritesThroughAndHoldsTheFile) {
    test::TTempDir dir;
    const auto path = dir.Write("a.mp3", {1, 2, 3});
    {
        TMappedFile view = MapFile(path, true, nullptr, Messages);
        view.Data()[1] = 9;
        view.Flush(TMessageTable{});
        // Held exclusively: a second writer, and any reader, is refused at once.
        EXPECT_EQ(ErrorOf(path, true).rfind("存取文件被拒绝 (只读？) - ", 0), 0u);
        // rfind with position 0 only tests the start of the text, so the reason after the dash is
        // left open. A reader refused by the lock gets the same opening words as a writer.
        EXPECT_EQ(ErrorOf(path, false).rfind("存取文件被拒绝 (只读？) - ", 0), 0u);
    }
    EXPECT_EQ(test::ReadFileBytes(path), (std::vector<uint8_t>{1, 9, 3}));
    EXPECT_EQ(ErrorOf(path, true), "") << "released on unmapping";
}

// Another program cuts the file short while it is mapped: the missing pages
// read as zeros and the view says so, instead of the process dying.
TEST(MapFile, AFileCutShortWhileMappedEndsWithAnErrorNotACrash) {
    test::TTempDir dir;
    const auto path = dir.Write("a.mp3", std::vector<uint8_t>(1 << 20, 0x55));
    const TMappedFile view = MapFile(path, false, nullptr, Messages);
    EXPECT_FALSE(view.Damaged());
    // One 4096-byte block of the 256 stays in the file.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    uint64_t sum = 0;
    // One read per block touches every page: the first gives 0x55 and the other 255 give 0, so the
    // sum stays 0x55. On Linux, touching a mapped page past the file's end raises SIGBUS, which
    // would normally end the process.
    for (uint32_t i = 0; i < view.Size(); i += 4096) sum += view.Data()[i];
    EXPECT_EQ(sum, 0x55u);
    // Asked after the loop, because those reads are what meet the missing pages.
    EXPECT_TRUE(view.Damaged());
    try {
        view.CheckIntact();
        ADD_FAILURE() << "no error";
    } catch (const TUserError& e) {
        EXPECT_STREQ(e.what(), FileChangedWhileReadText);
    }
}

TEST(MapFile, ErrorTexts) {
    test::TTempDir dir;
    const auto empty = dir.Write("empty.mp3", {});
    // Said as it is, not as the system's reason for refusing to map it.
    EXPECT_EQ(ErrorOf(empty, false), "文件是空的 (0 字节)，没有可分析的内容");
    const auto missing = (dir.Path() / "missing.mp3").string();
    EXPECT_EQ(ErrorOf(missing, false),
              "打开文件失败 \"" + missing + "\" - No such file or directory");
    // The same missing file gets different opening words when it is opened for writing, and no
    // path.
    EXPECT_EQ(ErrorOf(missing, true), "存取文件被拒绝 (只读？) - No such file or directory");
    EXPECT_EQ(ErrorOf(dir.Path().string(), false),
              "打开文件失败 \"" + dir.Path().string() + "\" - Is a directory");
}

TEST(MapFile, ReadOnlyFileOpenedForWriting) {
    // Permission bits do not stop root, so the expected refusal would not come.
    if (geteuid() == 0) GTEST_SKIP() << "root may write to read-only files";
    test::TTempDir dir;
    const auto path = dir.Write("ro.mp3", {1, 2, 3});
    chmod(path.c_str(), 0444);
    EXPECT_EQ(ErrorOf(path, true), "存取文件被拒绝 (只读？) - Permission denied");
}

TEST(MapFile, FilesOf4GiBAreRefused) {
    test::TTempDir dir;
    const auto path = dir.Write("big.mp3", {0});
    // A sparse file: no disk space needed.
    if (truncate(path.c_str(), off_t{0x100000000}) != 0) GTEST_SKIP() << "no sparse files here";
    const std::string error = ErrorOf(path, false);
    EXPECT_NE(error.find("4 GB"), std::string::npos) << error;
}

} // namespace
} // namespace mivelo
