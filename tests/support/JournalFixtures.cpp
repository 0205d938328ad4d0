/*
 * Builds a small tagged MP3 stream and saves edits of it through a real edit session, either in
 * this process or in a forked child whose save can be stopped partway. ForkedSave runs SaveWith in
 * the child and hands the outcome back as an exit status.
 */
#include "support/JournalFixtures.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "edit/SaveJournal.h"
#include "io/FileLock.h"
#include "support/StreamFixtures.h"

namespace mivelo::test {

TSettings JournalSettings() {
    TSettings s = TEditSession::DefaultSettings();
    s.CheckBoxCloseAfterSave = false;
    return s;
}

std::vector<uint8_t> JournalSource() {
    std::vector<uint8_t> b = ID3v2Tag("Journal", 300);
    const std::vector<uint8_t> frames = LoudStream(300);
    b.insert(b.end(), frames.begin(), frames.end());
    const std::vector<uint8_t> id3v1 = ID3v1Tag("Journal");
    b.insert(b.end(), id3v1.begin(), id3v1.end());
    return b;
}

void SaveWith(const std::string& path, const TEdit& edit, const TSettingsChange& settings) {
    TSettings s = JournalSettings();
    if (settings) settings(s);
    TEditSession session(QuietCaller(), s);
    session.Open(path);
    edit(session);
    if (!session.Save()) throw TUserError("not saved");
    WaitForBackgroundWork();
}

int ForkedSave(const std::string& path, const TEdit& edit, const TSettingsChange& settings,
               int64_t stop, uint64_t window) {
    WaitForBackgroundWork(); // the child must not inherit a pending flush
    const pid_t child = ::fork();
    if (child < 0) return ForkedSaveKilled;
    if (child == 0) {
        TSaveJournal::StopAfterChangesForTesting(stop, window);
        try {
            SaveWith(path, edit, settings);
        } catch (const std::exception& e) {
            // The child leaves by _exit, so it runs none of the exit handlers it inherited from
            // the test runner.
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(ForkedSaveFailed);
        }
        ::_exit(ForkedSaveDone);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and counts as killed; a failed fork gives the
    // same value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : ForkedSaveKilled;
}

} // namespace mivelo::test
