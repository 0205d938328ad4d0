// The process's one pool of threads: at most as many workers as the process
// may use processors when it is first used, each started when a job finds
// too few of them free and kept until the process ends. Work
// comes to it in jobs of numbered parts; a worker takes the next part of the
// newest job that has one, so that work someone waits for goes before a
// long background job begun earlier, which gives way between its parts.
// A child made by fork starts a pool of its own on its first use; a job of
// the parent that had not ended fails there (operation_canceled) rather than
// being waited for.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace mivelo {

// The workers of the pool, one for each usable processor (starting those
// not yet running).
unsigned PoolThreads();

struct TPoolJob;

// A job whose parts run on the pool's workers while the thread that started
// it does something else: keeps a window alive, or returns at once.
class TBackgroundParts {
public:
    // Starts part(0) .. part(parts - 1), at most `mostAtOnce` of them at a
    // time (0: as many as there are workers); `ended` is called once on the
    // worker that finished the last part. Throws std::system_error when the
    // pool has no thread at all.
    TBackgroundParts(size_t parts, std::function<void(size_t)> part, size_t mostAtOnce = 0,
                     std::function<void()> ended = {});
    // Waits for every part that has begun; the parts not yet begun still
    // run, so callers that want them skipped make them return at once.
    ~TBackgroundParts();
    TBackgroundParts(const TBackgroundParts&) = delete;
    TBackgroundParts& operator=(const TBackgroundParts&) = delete;

    // True once every part has ended (and `ended` has returned). Waits at
    // most `timeout`; on a worker of the pool itself it runs one of the
    // job's parts instead of sleeping, so that a job started from a worker
    // cannot wait for workers that all wait.
    bool WaitFor(std::chrono::milliseconds timeout);
    void Wait();
    // The failure of the first part (by number) that failed, if any.
    std::exception_ptr Failure() const;

private:
    std::shared_ptr<TPoolJob> job_;
};

// Runs part(0) .. part(parts - 1) side by side: part 0 on the calling thread,
// the others on the pool's workers, and any the workers have not begun when
// the calling thread is free again on the calling thread too. Returns once
// all have ended, then rethrows the failure of the first part that failed.
void RunInParts(size_t parts, const std::function<void(size_t)>& part);

} // namespace mivelo
