#include "io/FileLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "base/Errors.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// A lock held elsewhere (another open of the file, as another process holds
// one) refuses at once, unless the opening may wait and the lock goes meanwhile.
TEST(OpenLocked, ALockThatGoesSoonIsWaitedFor) {
    test::TTempDir dir;
    const std::string path = dir.Write("song.mp3", std::vector<uint8_t>(100, 1));
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_THROW(OpenLocked(path, TLockKind::Exclusive, TMessageTable{}), TUserError);
    EXPECT_THROW(OpenLocked(path, TLockKind::Exclusive, TMessageTable{}, 50), TUserError);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(other);
    });
    const TFileHandle held = OpenLocked(path, TLockKind::Exclusive, TMessageTable{}, 5000);
    EXPECT_TRUE(held.IsOpen());
    release.join();
}

} // namespace
} // namespace mivelo
