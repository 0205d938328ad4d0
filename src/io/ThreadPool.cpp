#include "io/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

#include "io/Processors.h"

namespace mivelo {

struct TPoolJob {
    std::function<void(size_t)> Part;
    std::function<void()> Ended;
    size_t Parts = 0;
    size_t MostAtOnce = 0;
    // Under the pool's mutex:
    size_t Next = 0;    // the first part nobody has begun
    size_t Running = 0; // parts begun and not ended
    size_t Finished = 0;
    bool Complete = false; // every part ended and Ended returned
    std::condition_variable CompleteChanged;
    // Each part's slot is written by the one thread that ran it.
    std::vector<std::exception_ptr> Failures;

    bool CanBegin() const { return Next < Parts && (MostAtOnce == 0 || Running < MostAtOnce); }
};

namespace {

thread_local bool onPoolWorker = false;

// A child made by fork has only the thread that forked: the workers, and
// the waits they were in, stay behind in the parent. The pool's lock is held
// across the fork so that the child gets its state whole; the child then
// starts afresh (its own workers when it first uses the pool), and a job of
// the parent that had not ended fails in the child rather than being waited
// for in vain.
class TPool {
public:
    static TPool& Shared() {
        static TPool pool;
        return pool;
    }

    unsigned Workers() {
        const std::lock_guard lock(mutex_);
        Grow(Limit());
        return static_cast<unsigned>(workers_.size());
    }

    // False when not one worker could be started.
    bool Add(const std::shared_ptr<TPoolJob>& job) {
        const std::lock_guard lock(mutex_);
        if (job->Complete) return true; // nothing to run
        Keep(job);
        jobs_.push_back(job);
        Grow(WaitingParts());
        if (workers_.empty()) {
            std::erase(jobs_, job);
            return false;
        }
        for (size_t k = 0; k < job->Parts; ++k) wake_.notify_one();
        return true;
    }

    // Part 0 on this thread, the others offered to the workers, and those
    // they have not begun when this thread is free on this thread too; then
    // waits for the rest.
    void RunHelping(const std::shared_ptr<TPoolJob>& job) {
        std::unique_lock lock(mutex_);
        if (job->Parts > 1) {
            Keep(job);
            jobs_.push_back(job);
            // Part 0 is this thread's.
            Grow(WaitingParts() - 1);
            for (size_t k = 1; k < job->Parts; ++k) wake_.notify_one();
        }
        while (job->Next < job->Parts) Run(job, lock);
        job->CompleteChanged.wait(lock, [&] { return job->Complete; });
    }

    // Begins the next part of `job` on this thread; false when none is left
    // to begin.
    bool RunOnePartOf(const std::shared_ptr<TPoolJob>& job) {
        std::unique_lock lock(mutex_);
        if (job->Next >= job->Parts) return false;
        Run(job, lock);
        return true;
    }

    void WaitUntilComplete(TPoolJob& job) {
        std::unique_lock lock(mutex_);
        job.CompleteChanged.wait(lock, [&] { return job.Complete; });
    }

    bool WaitUntilComplete(TPoolJob& job, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return job.CompleteChanged.wait_for(lock, timeout, [&] { return job.Complete; });
    }

private:
    TPool() {
        // Registered once for the process: children of children inherit it.
        ::pthread_atfork([] { Shared().mutex_.lock(); }, [] { Shared().mutex_.unlock(); },
                         [] { Shared().AfterForkInChild(); });
    }

    // Under the lock: the processors the process may use, counted on the
    // first use.
    size_t Limit() {
        if (limit_ == 0) limit_ = UsableProcessors();
        return limit_;
    }

    // Under the lock: the parts of the jobs that could begin now.
    size_t WaitingParts() const {
        size_t waiting = 0;
        for (const auto& job : jobs_) {
            size_t could = job->Parts - job->Next;
            if (job->MostAtOnce != 0)
                could = std::min(could, job->MostAtOnce - std::min(job->MostAtOnce, job->Running));
            waiting += could;
        }
        return waiting;
    }

    // Under the lock: workers started until `wanted` of them are free, as
    // many as the processors at most. Starting a thread costs about as much
    // as a short job: a command that never needs all of them starts few.
    void Grow(size_t wanted) {
        const size_t limit = Limit();
        try {
            while (idle_ < wanted && workers_.size() < limit) {
                workers_.emplace_back([this] { Work(); });
                ++idle_;
            }
        } catch (const std::system_error&) {
            // Fewer threads to be had: the pool works with those it got.
        }
    }

    // Under the lock: a job handed to the workers, until it is complete.
    void Keep(const std::shared_ptr<TPoolJob>& job) {
        std::erase_if(handed_, [](const std::weak_ptr<TPoolJob>& j) {
            const auto held = j.lock();
            return !held || held->Complete;
        });
        handed_.push_back(job);
    }

    // In the child, its one thread holding the lock taken before the fork.
    void AfterForkInChild() {
        // The parent's workers are not here to be joined: their objects are
        // left unreleased. The condition variables may count waiters that
        // exist only in the parent, so they are made anew, not signalled.
        new (&workers_) std::vector<std::thread>();
        new (&wake_) std::condition_variable();
        idle_ = 0;
        stopping_ = false;
        jobs_.clear();
        for (const auto& handed : handed_) {
            const auto job = handed.lock();
            if (!job || job->Complete) continue;
            new (&job->CompleteChanged) std::condition_variable();
            job->Next = job->Parts;
            job->Running = 0;
            job->Finished = job->Parts;
            job->Failures[0] = std::make_exception_ptr(
                std::system_error(std::make_error_code(std::errc::operation_canceled)));
            job->Complete = true;
        }
        handed_.clear();
        mutex_.unlock();
    }

    ~TPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }

    // The newest job with a part that may begin now.
    std::shared_ptr<TPoolJob> NextJob() {
        for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it)
            if ((*it)->CanBegin()) return *it;
        return nullptr;
    }

    // Runs the job's next part, the lock released meanwhile.
    void Run(const std::shared_ptr<TPoolJob>& job, std::unique_lock<std::mutex>& lock) {
        const size_t k = job->Next++;
        ++job->Running;
        if (job->Next == job->Parts) std::erase(jobs_, job);
        lock.unlock();
        try {
            job->Part(k);
        } catch (...) {
            job->Failures[k] = std::current_exception();
        }
        lock.lock();
        --job->Running;
        // A job held back by its limit may begin another part now.
        if (job->CanBegin()) wake_.notify_one();
        if (++job->Finished < job->Parts) return;
        if (job->Ended) {
            lock.unlock();
            try {
                job->Ended();
            } catch (...) {
                // Nobody to tell: the parts' failures are what the job reports.
            }
            lock.lock();
        }
        job->Complete = true;
        job->CompleteChanged.notify_all();
    }

    void Work() {
        onPoolWorker = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || NextJob(); });
            if (stopping_) return;
            const std::shared_ptr<TPoolJob> job = NextJob();
            --idle_;
            Run(job, lock);
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<TPoolJob>> jobs_; // those with parts not yet begun, oldest first
    bool stopping_ = false;
    size_t limit_ = 0;
    size_t idle_ = 0;                             // workers not running a part
    std::vector<std::weak_ptr<TPoolJob>> handed_; // jobs the workers may be running
    std::vector<std::thread> workers_;
};

std::shared_ptr<TPoolJob> MakeJob(size_t parts, std::function<void(size_t)> part, size_t mostAtOnce,
                                  std::function<void()> ended) {
    auto job = std::make_shared<TPoolJob>();
    if (parts == 0 && ended) {
        // Ended still comes from a worker, as it would after parts.
        parts = 1;
        part = [](size_t) {};
    }
    job->Part = std::move(part);
    job->Ended = std::move(ended);
    job->Parts = parts;
    job->MostAtOnce = mostAtOnce;
    job->Failures.resize(parts);
    job->Complete = parts == 0;
    return job;
}

std::exception_ptr FirstFailure(const TPoolJob& job) {
    for (const auto& failure : job.Failures)
        if (failure) return failure;
    return nullptr;
}

} // namespace

unsigned PoolThreads() {
    return TPool::Shared().Workers();
}

TBackgroundParts::TBackgroundParts(size_t parts, std::function<void(size_t)> part,
                                   size_t mostAtOnce, std::function<void()> ended)
    : job_(MakeJob(parts, std::move(part), mostAtOnce, std::move(ended))) {
    if (!TPool::Shared().Add(job_))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TBackgroundParts::~TBackgroundParts() {
    Wait();
}

bool TBackgroundParts::WaitFor(std::chrono::milliseconds timeout) {
    TPool& pool = TPool::Shared();
    if (onPoolWorker && pool.RunOnePartOf(job_)) timeout = {};
    return pool.WaitUntilComplete(*job_, timeout);
}

void TBackgroundParts::Wait() {
    TPool& pool = TPool::Shared();
    if (onPoolWorker)
        while (pool.RunOnePartOf(job_)) {
        }
    pool.WaitUntilComplete(*job_);
}

std::exception_ptr TBackgroundParts::Failure() const {
    return FirstFailure(*job_);
}

void RunInParts(size_t parts, const std::function<void(size_t)>& part) {
    if (parts == 0) return;
    TPool& pool = TPool::Shared();
    // The function outlives the job: this call waits for every part.
    const auto job = MakeJob(parts, [&part](size_t k) { part(k); }, 0, {});
    pool.RunHelping(job);
    if (const auto failure = FirstFailure(*job)) std::rethrow_exception(failure);
}

} // namespace mivelo
