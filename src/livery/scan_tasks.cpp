/*
 * Runs file tasks on worker threads and hands their results back in starting order. start queues a
 * job, lf_work runs it, and lf_finish marks it ended under mutex_ and wakes the waiting calls. A
 * Task is owned by pending_ or, once given up, by cancelled_, and has to stay alive until it has
 * ended because workers hold plain pointers to it. Those two containers and workers_ have no lock,
 * so one thread must make all the calls that touch them.
 */
#include "livery/scan_tasks.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/stop.h"
#include "platform/windows_path.h"

namespace qdx {

using namespace std::chrono_literals;

namespace {
// How long one look at the tasks waits before it looks at the clock and the stop flags again.
constexpr auto resultPollStep = 10ms;
constexpr auto endPollStep = 100ms;
constexpr auto longWaitLogPeriod = 10s;
}  // namespace

ScanTaskQueue::~ScanTaskQueue() { waitForAll(); }

void ScanTaskQueue::start(const std::filesystem::path& file, ScanTaskBody body, TaskSlot slot) {
    auto task = std::make_unique<Task>();
    task->file = file;
    task->body = std::move(body);
    task->slot = std::move(slot);
    Task* t = task.get();
    bool needWorker = false;
    {
        std::lock_guard lock(mutex_);
        ++running_;
        jobs_.push_back(t);
        // idle_ still counts a worker that was notified but has not woken, so it is compared with
        // all waiting jobs. With one idle worker, a first job gives 1 > 1, false; a second one
        // before it wakes gives 2 > 1 and starts a worker.
        needWorker = jobs_.size() > idle_;
    }
    if (needWorker) {
        try {
            workers_.emplace_back([this] { lf_work(); });
        } catch (...) {
            bool taken = true;
            {
                std::lock_guard lock(mutex_);
                const auto it = std::find(jobs_.begin(), jobs_.end(), t);
                if (it != jobs_.end()) {
                    // A job still queued is withdrawn, since jobs_ would otherwise keep a pointer
                    // to a task that the rethrow destroys.
                    jobs_.erase(it);
                    --running_;
                    taken = false;
                }
            }
            // A worker took the task meanwhile: it runs, so its result is awaited as any other.
            if (!taken) throw;  // the task and its slot go with `task`
        }
    } else {
        work_.notify_one();
    }
    pending_.push_back(std::move(task));
}

void ScanTaskQueue::lf_work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !closing_) {
            ++idle_;
            work_.wait(lock);
            --idle_;
        }
        // Closing ends a worker only once jobs_ is empty, so jobs already queued are still taken.
        if (jobs_.empty()) return;
        Task* t = jobs_.front();
        jobs_.pop_front();
        ScanTaskBody body = std::move(t->body);
        TaskSlot slot = std::move(t->slot);
        lock.unlock();
        LiveryList result;
        std::exception_ptr error;
        // A task cancelled while it waited for a worker has nothing to add: it is not run.
        if (!t->cancel.load()) {
            try {
                result = body(t->cancel, std::move(slot));
            } catch (...) {
                error = std::current_exception();
            }
        }
        slot.release();
        body = nullptr;  // what the body holds goes before the task counts as ended
        // lf_finish locks mutex_ itself, so the lock has to be released here. Afterwards the task
        // may be destroyed and is not touched again.
        lf_finish(*t, std::move(result), error);
        lock.lock();
    }
}

void ScanTaskQueue::lf_finish(Task& task, LiveryList result, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    task.result = std::move(result);
    task.error = std::move(error);
    task.ended = true;
    --running_;
    ended_.notify_all();
}

void ScanTaskQueue::lf_joinWorkers() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_all();
    for (auto& w : workers_) w.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    // Reset so that workers started by a later start wait for jobs again instead of ending when
    // none is left.
    closing_ = false;
}

std::size_t ScanTaskQueue::pendingCount() const { return pending_.size(); }

std::size_t ScanTaskQueue::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ScanTaskQueue::cancelAll() {
    // Takes no lock, because takeOldest calls this while it holds mutex_; the flags are atomic.
    for (auto& t : pending_) t->cancel.store(true);
    for (auto& t : cancelled_) t->cancel.store(true);
}

void ScanTaskQueue::takeOldest(LiveryList& out) {
    if (pending_.empty()) return;
    std::unique_ptr<Task> task = std::move(pending_.front());
    pending_.pop_front();
    Clock& clock = gf_clock();
    const auto deadline = clock.steadyNow() + scanResultTimeout;
    bool ended = false;
    {
        std::unique_lock lock(mutex_);
        while (!task->ended) {
            if (gf_stopping()) {
                // The task has already left pending_, so cancelAll does not reach it and its flag
                // is set separately.
                task->cancel.store(true);
                cancelAll();
            }
            if (clock.steadyNow() >= deadline) break;
            ended_.wait_for(lock, resultPollStep);
        }
        ended = task->ended;
    }
    if (!ended) {
        // The task reads on for a while: it must not add to this scan, and it is waited for
        // before anything it uses is cleared.
        task->cancel.store(true);
        cancelled_.push_back(std::move(task));
        throw std::runtime_error("Future wait timed out after 10 seconds");
    }
    lf_reapCancelled();
    // Once ended was seen under the lock, the worker is done with the task, so error and result
    // are read without it.
    if (task->error) std::rethrow_exception(task->error);
    out.splice(out.end(), task->result);
}

void ScanTaskQueue::lf_reapCancelled() {
    for (auto it = cancelled_.begin(); it != cancelled_.end();) {
        bool ended = false;
        {
            std::lock_guard lock(mutex_);
            ended = (*it)->ended;
        }
        if (ended) {
            it = cancelled_.erase(it);
        } else {
            ++it;
        }
    }
}

void ScanTaskQueue::waitForAnEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (running_ == 0) return;
    // The wait ends early when the count falls below this one, say from 3 to 2.
    const std::size_t before = running_;
    ended_.wait_for(lock, limit, [&] { return running_ < before; });
}

void ScanTaskQueue::waitForAll() {
    // Moved, not dropped: a worker may still write to its task, and the log below names its file.
    for (auto& t : pending_) cancelled_.push_back(std::move(t));
    pending_.clear();
    cancelAll();
    Clock& clock = gf_clock();
    auto nextLog = clock.steadyNow() + longWaitLogPeriod;
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
        if (clock.steadyNow() >= nextLog) {
            for (const auto& t : cancelled_) {
                if (!t->ended) gf_log(fmt::format("waiting for the liveries search in {} to end", gf_pathText(t->file)));
            }
            nextLog = clock.steadyNow() + longWaitLogPeriod;
        }
        ended_.wait_for(lock, endPollStep);
    }
    // lf_joinWorkers locks mutex_ itself, and no worker could leave while it is held here.
    lock.unlock();
    cancelled_.clear();
    lf_joinWorkers();
}

}  // namespace qdx
