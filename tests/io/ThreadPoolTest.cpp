#include "io/ThreadPool.h"

#include <gtest/gtest.h>

#include "io/Processors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mivelo {
namespace {

using namespace std::chrono_literals;

TEST(RunInParts, EveryPartOnceThePartZeroHereAndTheFirstFailureByNumber) {
    for (const size_t parts : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{100}}) {
        std::vector<std::atomic<int>> runs(parts);
        std::thread::id zero;
        RunInParts(parts, [&](size_t k) {
            ++runs[k];
            if (k == 0) zero = std::this_thread::get_id();
        });
        for (size_t k = 0; k < parts; ++k) ASSERT_EQ(runs[k], 1) << parts << " parts, part " << k;
        if (parts > 0) {
            EXPECT_EQ(zero, std::this_thread::get_id());
        }
    }
    // Parts 3 and 5 fail, 5 first in time: 3's failure is the one reported,
    // and only once every part has ended.
    std::atomic<int> ended{0};
    try {
        RunInParts(8, [&](size_t k) {
            if (k == 3) std::this_thread::sleep_for(20ms);
            ++ended;
            if (k == 3 || k == 5) throw std::runtime_error("part " + std::to_string(k));
        });
        ADD_FAILURE() << "no failure reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 3");
    }
    EXPECT_EQ(ended, 8);
}

TEST(RunInParts, PartsThatRunPartsOfTheirOwnEnd) {
    // More parts than workers at every level, each waiting for its own: the
    // callers take over what no worker is free for.
    const size_t wide = PoolThreads() * 2 + 3;
    std::atomic<size_t> leaves{0};
    RunInParts(wide, [&](size_t) {
        RunInParts(wide, [&](size_t) { RunInParts(3, [&](size_t) { ++leaves; }); });
    });
    EXPECT_EQ(leaves, wide * wide * 3);
}

TEST(BackgroundParts, AtMostSoManyAtOnceAndTheEndOnceAfterTheLastPart) {
    for (const size_t most : {size_t{1}, size_t{2}, size_t{0}}) {
        std::atomic<int> running{0}, highest{0}, done{0}, endings{0};
        std::atomic<int> doneAtEnd{-1};
        std::thread::id endedOn;
        {
            TBackgroundParts job(
                40,
                [&](size_t) {
                    const int now = ++running;
                    int seen = highest;
                    while (now > seen && !highest.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::sleep_for(1ms);
                    --running;
                    ++done;
                },
                most,
                [&] {
                    doneAtEnd = done.load();
                    ++endings;
                    endedOn = std::this_thread::get_id();
                });
            job.Wait();
            EXPECT_EQ(endings, 1);
        }
        EXPECT_EQ(doneAtEnd, 40);
        EXPECT_NE(endedOn, std::this_thread::get_id());
        if (most > 0) {
            EXPECT_LE(highest, static_cast<int>(most));
        }
    }
    // No parts: the end still comes, from a worker.
    std::atomic<bool> ended{false};
    std::thread::id endedOn;
    TBackgroundParts none(
        0, [](size_t) {}, 0,
        [&] {
            endedOn = std::this_thread::get_id();
            ended = true;
        });
    none.Wait();
    EXPECT_TRUE(ended);
    EXPECT_NE(endedOn, std::this_thread::get_id());
}

TEST(BackgroundParts, FailuresAreKeptForTheStarterAndWaitingTimesOut) {
    std::atomic<bool> release{false};
    TBackgroundParts job(4, [&](size_t k) {
        while (!release) std::this_thread::sleep_for(1ms);
        if (k >= 2) throw std::runtime_error("part " + std::to_string(k));
    });
    EXPECT_FALSE(job.WaitFor(5ms));
    release = true;
    while (!job.WaitFor(10ms)) {
    }
    ASSERT_TRUE(job.Failure());
    try {
        std::rethrow_exception(job.Failure());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 2");
    }
}

TEST(BackgroundParts, StartedAndWaitedForOnEveryWorkerAtOnce) {
    // Every worker busy with a part that starts a job and waits for it: the
    // waiting workers run their own job's parts.
    std::atomic<size_t> inner{0};
    RunInParts(PoolThreads() + 2, [&](size_t) {
        TBackgroundParts job(5, [&](size_t) { ++inner; });
        while (!job.WaitFor(10ms)) {
        }
    });
    EXPECT_EQ(inner, (PoolThreads() + 2) * 5);
}

TEST(BackgroundParts, WorkSomeoneWaitsForGoesBeforeALongJobBegunEarlier) {
    // A long background job (a level scan) takes every worker; work started
    // after it gets workers between its parts, not after its last one.
    const size_t longParts = PoolThreads() * 200;
    std::atomic<size_t> begun{0};
    std::atomic<bool> stop{false};
    TBackgroundParts scan(longParts, [&](size_t) {
        ++begun;
        if (!stop) std::this_thread::sleep_for(1ms);
    });
    while (begun < PoolThreads()) std::this_thread::sleep_for(1ms);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    RunInParts(8, [&](size_t) {
        std::this_thread::sleep_for(5ms);
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_LT(begun, longParts);
    EXPECT_GT(threads.size(), 1u) << "only the calling thread ran the parts";
    stop = true;
}

// What a child made by fork checks of its pool; its exit status says which
// check failed (0: none).
int UseThePoolInAChild(TBackgroundParts* parentsJob) {
    // The parent's unfinished job fails here instead of being waited for.
    if (parentsJob) {
        if (!parentsJob->WaitFor(0ms)) return 2;
        try {
            std::rethrow_exception(parentsJob->Failure());
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::operation_canceled) return 3;
        } catch (...) {
            return 3;
        }
    }
    if (PoolThreads() == 0) return 4;
    const size_t parts = PoolThreads() * 4 + 1;
    std::vector<std::atomic<int>> runs(parts);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    RunInParts(parts, [&](size_t k) {
        ++runs[k];
        std::this_thread::sleep_for(1ms);
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    for (const auto& r : runs)
        if (r != 1) return 5;
    std::atomic<size_t> done{0};
    std::atomic<bool> ended{false};
    {
        TBackgroundParts job(
            parts, [&](size_t) { ++done; }, 0, [&] { ended = true; });
        job.Wait();
    }
    if (done != parts || !ended) return 6;
    // The child's own workers took part (one processor: the caller alone).
    if (PoolThreads() > 1 && threads.size() < 2) return 7;
    return 0;
}

// The child's wait status, or nothing when it has not ended within a minute:
// a hung child is killed rather than hanging the test run.
std::optional<int> WaitOrKill(pid_t child) {
    int status = 0;
    for (int k = 0; k < 6000; ++k) {
        if (::waitpid(child, &status, WNOHANG) != 0) return status;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

TEST(ThreadPoolFork, AChildForkedWhileThePoolIdlesOrIsBusyRunsItsPartsAndEnds) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "every worker busy at the fork" : "every worker idle at the fork");
        // Every worker started and waiting for work (or then in a part). A
        // worker still starting when the fork comes could hold the
        // sanitizers' allocator, which, unlike the C library's, a fork does
        // not hand over whole: each takes a part and waits for the others.
        {
            std::atomic<unsigned> started{0};
            TBackgroundParts all(PoolThreads(), [&](size_t) {
                ++started;
                while (started < PoolThreads()) std::this_thread::sleep_for(1ms);
            });
            all.Wait();
        }
        std::atomic<bool> release{false};
        std::atomic<size_t> begun{0};
        std::optional<TBackgroundParts> job;
        if (busy) {
            job.emplace(PoolThreads() * 3, [&](size_t) {
                ++begun;
                while (!release) std::this_thread::sleep_for(1ms);
            });
            while (begun < PoolThreads()) std::this_thread::sleep_for(1ms);
        }
        const pid_t child = ::fork();
        if (child == 0) ::_exit(UseThePoolInAChild(job ? &*job : nullptr));
        ASSERT_GT(child, 0);
        if (const auto status = WaitOrKill(child); !status) {
            ADD_FAILURE() << "the child hangs";
        } else {
            EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
            EXPECT_EQ(WEXITSTATUS(*status), 0) << "the child's check that failed";
        }
        release = true;
        if (job) {
            job->Wait();
            EXPECT_FALSE(job->Failure()) << "the parent's job failed in the parent";
            EXPECT_EQ(begun, PoolThreads() * 3);
        }
    }
}

// The threads of this process.
size_t Tasks() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// In a child, whose pool starts afresh: a job of few parts starts few
// workers (a thread costs as much as a short job), PoolThreads all of them.
int CountTheWorkersInAChild() {
    if (Tasks() != 1) return 2;
    {
        TBackgroundParts one(1, [](size_t) {});
        one.Wait();
    }
    if (Tasks() != 2) return 3;
    // Part 0 on this thread, two for the workers: the idle one and one more.
    RunInParts(3, [](size_t) { std::this_thread::sleep_for(5ms); });
    if (Tasks() != 3) return 4;
    if (PoolThreads() != UsableProcessors()) return 5;
    if (Tasks() != 1 + UsableProcessors()) return 6;
    // Parts enough for all run on all of them.
    std::atomic<unsigned> begun{0};
    {
        TBackgroundParts all(PoolThreads(), [&](size_t) {
            ++begun;
            while (begun < PoolThreads()) std::this_thread::sleep_for(1ms);
        });
        all.Wait();
    }
    return 0;
}

TEST(ThreadPool, WorkersStartAsJobsNeedThemUpToTheUsableProcessors) {
    if (UsableProcessors() < 3) GTEST_SKIP() << "fewer than 3 usable processors";
    const pid_t child = ::fork();
    if (child == 0) ::_exit(CountTheWorkersInAChild());
    ASSERT_GT(child, 0);
    const auto status = WaitOrKill(child);
    if (!status) FAIL() << "the child hangs";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "the child's check that failed";
}

} // namespace
} // namespace mivelo
