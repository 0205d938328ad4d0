// What lies beside a file is outside input: journals planted by others,
// damaged ones, stale ones (the file restored, changed, renamed, or the
// journal put back after it was used), and other programs writing the file
// while it is saved. None of them may change the file wrongly or be taken
// for a success.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "edit/SaveJournal.h"
#include "edit/SaveJournalFormat.h"
#include "edit/SaveJournalRecovery.h"
#include "io/FileLock.h"
#include "io/ReplacingFile.h"
#include "session/EditSession.h"
#include "support/CliRun.h"
#include "support/JournalFixtures.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using test::JournalSettings;
using test::JournalSource;
using test::SaveWith;
using test::TEdit;
using test::TRecordingCaller;

const TEdit Cut = [](TEditSession& s) { s.SetTrim(40, 25); };
const TEdit Gain = [](TEditSession& s) { s.SetAmplification(2); };

// The save stopped, as by kill -9, after that many changes.
void StoppedSave(const std::string& path, const TEdit& edit, int64_t stop) {
    ASSERT_EQ(test::ForkedSave(path, edit, {}, stop, 16384), StoppedForTestingStatus);
    ASSERT_TRUE(fs::exists(JournalPathOf(path)));
}

// A journal of this very file, complete and Applied, whose changes the file
// does not hold: one the recovery, if it trusted it, would write into the file.
void PlantPayload(const std::string& path) {
    WaitForBackgroundWork();
    const pid_t child = ::fork();
    if (child == 0) {
        const TFileHandle fd = OpenLocked(path, TLockKind::Exclusive, TMessageTable{});
        const uint64_t size = fs::file_size(path);
        TSaveJournal journal(path, fd.Get(), {size, size, false, {}}, TMessageTable{});
        Bytes records(12 + 32);
        const uint64_t target = 1000;
        const uint32_t count = 16;
        std::memcpy(records.data(), &target, 8);
        std::memcpy(records.data() + 8, &count, 4);
        ::pread(fd.Get(), records.data() + 12, count, target);
        std::fill(records.begin() + 12 + count, records.end(), 0xEE);
        journal.AddWindow(TWindowKind::Changes, {{records.data(), records.size(),
                                                  Digest(records.data(), records.size())}});
        journal.MarkApplied();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(JournalTrust, APlantedJournalIsNeverAppliedNorDeleted) {
    const Bytes old = JournalSource();
    const struct {
        const char* Name;
        std::function<void(const std::string& journal)> Plant;
        bool NeedsRoot;
    } plantings[] = {
        {"as it was made", [](const std::string&) {}, false},
        {"open to others", [](const std::string& j) { ::chmod(j.c_str(), 0644); }, false},
        {"a link to it",
         [](const std::string& j) {
             fs::rename(j, j + ".real");
             fs::create_symlink(j + ".real", j);
         },
         false},
        {"a second link", [](const std::string& j) { fs::create_hard_link(j, j + ".second"); },
         false},
        {"another user's",
         [](const std::string& j) {
             [[maybe_unused]] const int r = ::chown(j.c_str(), 4321, 4321);
         },
         true},
        {"a pipe",
         [](const std::string& j) {
             fs::remove(j);
             ::mkfifo(j.c_str(), 0600);
         },
         false},
    };
    for (const auto& p : plantings) {
        if (p.NeedsRoot && ::geteuid() != 0) {
            std::printf("skipped: %s (needs root to plant)\n", p.Name);
            continue;
        }
        test::TTempDir dir;
        const std::string path = dir.Write("song.mp3", old);
        const std::string journal = JournalPathOf(path);
        PlantPayload(path);
        ASSERT_TRUE(fs::exists(journal)) << p.Name;
        p.Plant(journal);
        TRecordingCaller caller;
        TEditSession session(caller, JournalSettings());
        ASSERT_NO_THROW(session.Open(path)) << p.Name;
        if (std::string(p.Name) == "as it was made") {
            // The control: trusted, it is applied.
            EXPECT_TRUE(Contains(caller.All(), "保存已完成")) << caller.All();
            EXPECT_NE(test::ReadFileBytes(path), old);
            continue;
        }
        EXPECT_EQ(test::ReadFileBytes(path), old) << p.Name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(journal))) << p.Name << ": deleted";
        EXPECT_TRUE(Contains(caller.All(), journal) && Contains(caller.All(), "不属于您"))
            << p.Name << ": " << caller.All();
        // Reading goes on; saving in place waits until it is gone.
        session.SetAmplification(1);
        try {
            session.Save();
            ADD_FAILURE() << p.Name << ": saved beside a foreign journal";
        } catch (const TUserError& e) {
            EXPECT_TRUE(Contains(e.what(), journal) && Contains(e.what(), "不属于您")) << e.what();
        }
        EXPECT_EQ(test::ReadFileBytes(path), old) << p.Name;
    }
}

TEST(JournalTrust, ADamagedJournalChangesNothingAndStays) {
    const Bytes old = JournalSource();
    test::TTempDir dir;
    const std::string path = dir.Write("song.mp3", old);
    const std::string journal = JournalPathOf(path);
    StoppedSave(path, Cut, 14);
    const Bytes mixed = test::ReadFileBytes(path);
    const Bytes intact = test::ReadFileBytes(journal);
    ASSERT_GT(intact.size(), 8192u);
    std::mt19937 random(7);
    const struct {
        const char* Name;
        std::function<Bytes(Bytes)> Damage;
    } damages[] = {
        {"cut below its header", [](Bytes j) { return Bytes(j.begin(), j.begin() + 100); }},
        {"cut in its windows",
         [](Bytes j) {
             return Bytes(j.begin(), j.begin() + static_cast<ptrdiff_t>(j.size() * 2 / 3));
         }},
        {"empty", [](Bytes) { return Bytes{}; }},
        {"zeroed", [](Bytes j) { return Bytes(j.size(), 0); }},
        {"random",
         [&](Bytes j) {
             for (uint8_t& b : j) b = static_cast<uint8_t>(random());
             return j;
         }},
        {"both headers with a bit flipped",
         [](Bytes j) {
             j[100] ^= 0x10;
             j[512 + 100] ^= 0x10;
             return j;
         }},
        {"a bit flipped in a window",
         [](Bytes j) {
             j[4096 + 200] ^= 0x01;
             return j;
         }},
    };
    for (const auto& d : damages) {
        const Bytes damaged = d.Damage(intact);
        dir.Write(fs::path(journal).filename().string(), damaged);
        ::chmod(journal.c_str(), 0600);
        TRecordingCaller caller;
        TEditSession session(caller, JournalSettings());
        try {
            session.Open(path);
        } catch (const TUserError& e) {
            // The mixed file may not analyse; the journal is still not used.
            EXPECT_FALSE(Contains(e.what(), "Assertion")) << d.Name << ": " << e.what();
        }
        EXPECT_EQ(test::ReadFileBytes(path), mixed) << d.Name;
        EXPECT_EQ(test::ReadFileBytes(journal), damaged) << d.Name;
        EXPECT_TRUE(Contains(caller.All(), "已损坏") && Contains(caller.All(), journal))
            << d.Name << ": " << caller.All();
        EXPECT_FALSE(Contains(caller.All(), "Assertion")) << d.Name;
    }
    // The newest header damaged: the older one and the windows after it undo
    // every change, none is taken for undone that is not.
    Bytes newest = intact;
    THeader a{}, b{};
    std::memcpy(&a, newest.data(), sizeof a);
    std::memcpy(&b, newest.data() + 512, sizeof b);
    newest[(a.Sequence > b.Sequence ? 0 : 512) + 100] ^= 0x10;
    dir.Write(fs::path(journal).filename().string(), newest);
    ::chmod(journal.c_str(), 0600);
    TRecordingCaller caller;
    TEditSession(caller, JournalSettings()).Open(path);
    EXPECT_EQ(test::ReadFileBytes(path), old) << caller.All();
    EXPECT_FALSE(fs::exists(journal));
}

bool KeepsExtendedAttributes(const std::string& folder) {
    const std::string probe = folder + "/probe";
    const TFileHandle fd(::open(probe.c_str(), O_CREAT | O_RDWR, 0600));
    const bool kept = ::fsetxattr(fd.Get(), "user.mivelo.probe", "x", 1, 0) == 0;
    fs::remove(probe);
    return kept;
}

// The pages of the file reach the disk when the system writes them, each on
// its own: after a crash some may stand as they were before the save while
// the journal counts windows past them, others as the save left them. Every
// such file is the save's own, and the next opening undoes the save.
// An encoder's file has a LAME tag: its frame is rewritten by the first
// window and its CRCs by the last, over the same bytes.
TEST(JournalTrust, PagesThatNeverReachedTheDiskAreUndoneNotTakenForAnotherProgram) {
    const Bytes tagged =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3");
    const struct {
        const char* Name;
        Bytes Old;
        TEdit Edit;
    } cases[] = {{"cut", JournalSource(), Cut},
                 {"gain", JournalSource(), Gain},
                 {"cut, LAME tag", tagged, Cut},
                 {"gain, LAME tag", tagged, Gain}};
    for (const auto& [name, old, edit] : cases) {
        ASSERT_FALSE(old.empty()) << name;
        int mixed = 0;
        for (int64_t stop = 0;; ++stop) {
            test::TTempDir dir;
            const std::string path = dir.Write("song.mp3", old);
            const int code = test::ForkedSave(path, edit, {}, stop, 16384);
            ASSERT_TRUE(code == StoppedForTestingStatus || code == test::ForkedSaveDone) << code;
            THeader header{};
            {
                const TFileHandle journal(::open(JournalPathOf(path).c_str(), O_RDONLY));
                if (code == test::ForkedSaveDone) break;
                // Not yet published: nothing of the file changed.
                if (!journal.IsOpen()) continue;
                ASSERT_TRUE(ReadNewestHeader(journal.Get(), header));
                if (header.State != uint32_t(TJournalState::Running))
                    break; // every change made: the save is finished, not undone
            }
            // Every other page as it was before the save.
            Bytes now = test::ReadFileBytes(path);
            for (size_t page = 0; page * PieceSize < std::min(now.size(), old.size()); page += 2) {
                const size_t from = page * PieceSize;
                const size_t to = std::min({from + PieceSize, now.size(), old.size()});
                std::copy(old.begin() + from, old.begin() + to, now.begin() + from);
            }
            if (now != test::ReadFileBytes(path)) ++mixed;
            {
                const TFileHandle fd(::open(path.c_str(), O_WRONLY));
                ASSERT_EQ(::pwrite(fd.Get(), now.data(), now.size(), 0), ssize_t(now.size()));
            }
            TRecordingCaller caller;
            TEditSession(caller, JournalSettings()).Open(path);
            EXPECT_EQ(test::ReadFileBytes(path), old)
                << name << " stopped after " << stop << ": " << caller.All();
            EXPECT_TRUE(Contains(caller.All(), "恢复为保存前"))
                << name << " " << stop << ": " << caller.All();
            EXPECT_FALSE(fs::exists(JournalPathOf(path))) << name << " " << stop;
        }
        EXPECT_GT(mixed, 2) << name << ": too few files with pages of both kinds";
    }
}

TEST(JournalTrust, AStaleJournalIsNotApplied) {
    const Bytes old = JournalSource();
    // (a) The file restored from a backup in place (same inode) after the
    // crash: every region holds its old bytes, nothing of the save is redone.
    {
        test::TTempDir dir;
        const std::string path = dir.Write("song.mp3", old);
        StoppedSave(path, Cut, 14);
        {
            const TFileHandle fd(::open(path.c_str(), O_WRONLY | O_TRUNC));
            ASSERT_TRUE(WriteAll(fd.Get(), old.data(), old.size()));
        }
        TRecordingCaller caller;
        TEditSession(caller, JournalSettings()).Open(path);
        EXPECT_EQ(test::ReadFileBytes(path), old) << caller.All();
    }
    // (b) Another program grew the ID3v2 tag by 60 KB since: nothing is written.
    {
        test::TTempDir dir;
        const std::string path = dir.Write("song.mp3", old);
        StoppedSave(path, Cut, 14);
        Bytes tagged = test::ReadFileBytes(path);
        tagged.insert(tagged.begin() + 20, 60000, 0);
        {
            const TFileHandle fd(::open(path.c_str(), O_WRONLY | O_TRUNC));
            ASSERT_TRUE(WriteAll(fd.Get(), tagged.data(), tagged.size()));
        }
        TRecordingCaller caller;
        try {
            TEditSession(caller, JournalSettings()).Open(path);
        } catch (const TUserError&) {
        }
        EXPECT_EQ(test::ReadFileBytes(path), tagged);
        EXPECT_TRUE(fs::exists(JournalPathOf(path)));
        EXPECT_TRUE(Contains(caller.All(), "此后文件已被更改")) << caller.All();
    }
    // (c) A journal put back after it was used, and (d) after a later save.
    {
        test::TTempDir dir;
        const std::string path = dir.Write("song.mp3", old);
        const std::string journal = JournalPathOf(path);
        StoppedSave(path, Cut, 14);
        const Bytes used = test::ReadFileBytes(journal);
        TEditSession(QuietCaller(), JournalSettings()).Open(path);
        ASSERT_EQ(test::ReadFileBytes(path), old);
        const bool attributes = KeepsExtendedAttributes(dir.Path().string());
        dir.Write(fs::path(journal).filename().string(), used);
        ::chmod(journal.c_str(), 0600);
        TRecordingCaller again;
        TEditSession(again, JournalSettings()).Open(path);
        EXPECT_EQ(test::ReadFileBytes(path), old) << again.All();
        if (attributes) {
            EXPECT_TRUE(Contains(again.All(), "已经应用过")) << again.All();
            EXPECT_TRUE(fs::exists(journal));
        }
        fs::remove(journal);
        SaveWith(path, Gain);
        const Bytes later = test::ReadFileBytes(path);
        dir.Write(fs::path(journal).filename().string(), used);
        ::chmod(journal.c_str(), 0600);
        TRecordingCaller after;
        try {
            TEditSession(after, JournalSettings()).Open(path);
        } catch (const TUserError&) {
        }
        EXPECT_EQ(test::ReadFileBytes(path), later) << after.All();
        EXPECT_TRUE(fs::exists(journal));
    }
    // (e) The file renamed after the crash: its journal, under the old name,
    // is found and used.
    {
        test::TTempDir dir;
        const std::string path = dir.Write("song.mp3", old);
        StoppedSave(path, Cut, 14);
        const std::string renamed = (dir.Path() / "renamed.mp3").string();
        fs::rename(path, renamed);
        TRecordingCaller caller;
        TEditSession(caller, JournalSettings()).Open(renamed);
        EXPECT_EQ(test::ReadFileBytes(renamed), old);
        EXPECT_TRUE(Contains(caller.All(), "恢复为保存前")) << caller.All();
        EXPECT_FALSE(fs::exists(JournalPathOf(path)));
    }
}

size_t TemporariesIn(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (IsTemporaryName(e.path().filename().string())) ++n;
    return n;
}

TEST(JournalTrust, AnotherProgramWritingDuringASaveIsCaught) {
    const Bytes old = JournalSource();
    const struct {
        const char* Name;
        bool SaveAs;
        std::function<void(const std::string& path)> Meddle;
        std::function<void(const std::string& path)> Check;
    } cases[] = {
        {"source overwritten while copied", true,
         [](const std::string& path) {
             const TFileHandle fd(::open(path.c_str(), O_WRONLY));
             const Bytes junk(4096, 0x55);
             ::pwrite(fd.Get(), junk.data(), junk.size(), 5000);
         },
         nullptr},
        {"cut to half", false,
         [&](const std::string& path) { fs::resize_file(path, old.size() / 2); },
         [&](const std::string& path) {
             // Not grown again with zeros.
             EXPECT_EQ(fs::file_size(path), old.size() / 2);
         }},
        {"bytes appended", false,
         [](const std::string& path) {
             const TFileHandle fd(::open(path.c_str(), O_WRONLY | O_APPEND));
             const Bytes more(1000, 0x77);
             ASSERT_TRUE(WriteAll(fd.Get(), more.data(), more.size()));
         },
         [&](const std::string& path) {
             // The file as it was, and what the other program added kept.
             Bytes expected = old;
             expected.insert(expected.end(), 1000, 0x77);
             EXPECT_EQ(test::ReadFileBytes(path), expected);
         }},
        {"renamed over", false,
         [](const std::string& path) {
             const std::string other = path + ".other";
             const Bytes theirs(5000, 0x33);
             const TFileHandle fd(::open(other.c_str(), O_CREAT | O_WRONLY, 0644));
             ASSERT_TRUE(WriteAll(fd.Get(), theirs.data(), theirs.size()));
             fs::rename(other, path);
         },
         [](const std::string& path) { EXPECT_EQ(test::ReadFileBytes(path), Bytes(5000, 0x33)); }},
    };
    for (const auto& c : cases) {
        test::TTempDir dir;
        const std::string path = dir.Write("song.mp3", old);
        // Dates of the past: a change within one tick of the clock shows too.
        struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), past, 0);
        const std::string out = (dir.Path() / "out.mp3").string();
        TRecordingCaller caller;
        TEditSession session(caller, JournalSettings());
        session.Open(path);
        session.SetAmplification(2);
        bool done = false;
        caller.OnProgress = [&](int position) {
            if (position < 20 || done) return;
            done = true;
            c.Meddle(path);
        };
        try {
            if (c.SaveAs)
                session.SaveAs(out);
            else
                session.Save();
            ADD_FAILURE() << c.Name << ": not caught";
        } catch (const TUserError& e) {
            // A cut while the file is mapped shows as one (the view's own check).
            EXPECT_TRUE(Contains(e.what(), c.SaveAs ? "复制期间被另一个程序更改"
                                                    : "另一个程序在保存期间更改了此文件") ||
                        Contains(e.what(), FileChangedWhileReadText))
                << c.Name << ": " << e.what();
        }
        WaitForBackgroundWork();
        EXPECT_TRUE(done) << c.Name;
        EXPECT_FALSE(fs::exists(out)) << c.Name;
        EXPECT_EQ(TemporariesIn(dir.Path()), 0u) << c.Name;
        EXPECT_FALSE(fs::exists(JournalPathOf(path))) << c.Name;
        if (c.Check) c.Check(path);
    }
}

TEST(JournalTrust, ACommandThatRecoversAsksForTheEditAgain) {
    const Bytes old = JournalSource();
    test::TTempDir dir;
    const std::string path = dir.Write("song.mp3", old);
    StoppedSave(path, Cut, 14);
    const test::TRun first = test::RunCli("save " + test::Quoted(path) + " --gain 1", true);
    EXPECT_EQ(first.Status, 1) << first.Out;
    EXPECT_TRUE(Contains(first.Out, "恢复为保存前")) << first.Out;
    EXPECT_TRUE(Contains(first.Out, "请再次运行此命令")) << first.Out;
    EXPECT_EQ(test::ReadFileBytes(path), old);
    const test::TRun second = test::RunCli("save " + test::Quoted(path) + " --gain 1", true);
    EXPECT_EQ(second.Status, 0) << second.Out;
    EXPECT_NE(test::ReadFileBytes(path), old);
}

// Temporary files whose writer is gone go with the next write into their
// folder; those of a writer still at work, and other users' files, stay.
TEST(JournalTrust, StaleTemporaryFilesAreRemovedByTheNextWrite) {
    test::TTempDir dir;
    const std::string source = dir.Write("song.mp3", JournalSource());
    // A writer at work: its process alive, its file locked.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        TTemporaryFile file;
        CreateTemporaryIn(dir.Path().string(), 0600, file);
        [[maybe_unused]] const ssize_t w = ::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    struct TStopped {
        pid_t Pid;
        ~TStopped() {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    } const stopWriter{writer};
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // A process that ended, and so can hold no lock.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = ".mivelo-" + std::to_string(gone) + "-1f-0.tmp";
    dir.Write(stale, Bytes(100, 1));
    std::string foreign;
    if (::geteuid() == 0) {
        foreign = ".mivelo-" + std::to_string(gone) + "-2f-0.tmp";
        dir.Write(foreign, Bytes(10, 2));
        [[maybe_unused]] const int r = ::chown((dir.Path() / foreign).c_str(), 4321, 4321);
    }
    ASSERT_EQ(TemporariesIn(dir.Path()), foreign.empty() ? 2u : 3u);
    TEditSession session(QuietCaller(), JournalSettings());
    session.Open(source);
    session.SaveAs((dir.Path() / "out.mp3").string());
    EXPECT_FALSE(fs::exists(dir.Path() / stale));
    EXPECT_EQ(TemporariesIn(dir.Path()), foreign.empty() ? 1u : 2u);
    if (!foreign.empty()) {
        EXPECT_TRUE(fs::exists(dir.Path() / foreign));
    }
}

// As cp: a target the user may not write is not replaced.
TEST(JournalTrust, SaveAsRefusesATargetTheUserMayNotWrite) {
    test::TTempDir dir;
    const std::string source = dir.Write("song.mp3", JournalSource());
    const std::string target = dir.Write("kept.mp3", Bytes{1, 2, 3});
    ::chmod(target.c_str(), 0444);
    ::chmod(dir.Path().c_str(), 0777);
    ::chmod(source.c_str(), 0644);
    WaitForBackgroundWork();
    const pid_t child = ::fork();
    if (child == 0) {
        // Root may write anything: the refusal is a user's.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        try {
            TEditSession session(QuietCaller(), JournalSettings());
            session.Open(source);
            session.SaveAs(target);
        } catch (const TUserError& e) {
            ::_exit(Contains(e.what(), "创建文件失败") && Contains(e.what(), std::strerror(EACCES))
                        ? 0
                        : 3);
        }
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::ReadFileBytes(target), (Bytes{1, 2, 3}));
    ::chmod(dir.Path().c_str(), 0700);
}

} // namespace
} // namespace mivelo
