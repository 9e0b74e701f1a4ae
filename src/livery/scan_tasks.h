#pragma once
// The file tasks of one livery folder scan, run by a set of joinable worker threads of the
// queue (one more is started only when every worker is busy), their results taken in the
// order the tasks were started. Starting a thread per file cost more than reading the file. The driver waits at most 10 seconds for one result (on
// the injectable clock); a task whose result came too late is told to stop through its cancel
// flag, its result is dropped, and the queue still waits for it to end before the scan goes on
// to clear what the tasks use. No thread outlives the queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/throttle.h"
#include "livery/livery_data.h"

namespace qdx {

// The body of one file task: it reads the file, looks at the cancel flag as it goes and gives
// the slot back on every way out (the slot is moved in).
using ScanTaskBody = std::function<LiveryList(const std::atomic<bool>& cancel, TaskSlot slot)>;

// The longest wait for one file's result.
inline constexpr std::chrono::seconds scanResultTimeout{10};

class ScanTaskQueue {
public:
    ScanTaskQueue() = default;
    // Cancels what still runs and waits for every task to end.
    ~ScanTaskQueue();
    ScanTaskQueue(const ScanTaskQueue&) = delete;
    ScanTaskQueue& operator=(const ScanTaskQueue&) = delete;

    // Appends the task's pending result and hands the task, with the slot moved in, to an idle
    // worker (starting one when none is idle). When a needed worker cannot be started the
    // library's error passes out, the slot is given back and nothing stays pending. A task
    // cancelled before a worker takes it is not run; its slot is given back all the same.
    void start(const std::filesystem::path& file, ScanTaskBody body, TaskSlot slot);

    std::size_t pendingCount() const;

    // Waits at most scanResultTimeout for the oldest pending result, which leaves the queue in
    // every case. Ready: its list is appended to `out` by relinking its nodes. A task that
    // ended by an exception: the exception passes out. Not ready in time: the task is
    // cancelled, kept to be waited for, and std::runtime_error("Future wait timed out after
    // 10 seconds") is raised. While the program is stopping every task is cancelled, and the
    // wait goes on for the task's end (still within the limit).
    void takeOldest(LiveryList& out);

    // Sets the cancel flag of every task still in the queue or waited for.
    void cancelAll();

    // Waits briefly (at most `limit` of real time) for any task of the queue to end; returns at
    // once when none runs. The launcher's wait for a free slot.
    void waitForAnEnd(std::chrono::milliseconds limit);

    // Waits for every task, pending or cancelled, to end, in steps of 100 ms; every 10 seconds
    // logs one line naming each file still being read. The pending results are dropped and
    // the workers are joined.
    void waitForAll();

    // Tasks started and not yet ended (pending or cancelled).
    std::size_t runningCount() const;

private:
    struct Task {
        std::filesystem::path file;
        std::atomic<bool> cancel{false};
        bool ended = false;  // under mutex_
        ScanTaskBody body;  // under mutex_ until a worker takes it
        TaskSlot slot;      // under mutex_ until a worker takes it
        LiveryList result;
        std::exception_ptr error;
    };

    void lf_work();
    void lf_finish(Task& task, LiveryList result, std::exception_ptr error);
    // Forgets the cancelled tasks that have ended. Needs mutex_ not held.
    void lf_reapCancelled();
    // Tells the workers to end once the jobs are done and joins them. Needs mutex_ not held.
    void lf_joinWorkers();

    mutable std::mutex mutex_;  // the jobs, the ended flags, results and counts of the tasks
    std::condition_variable ended_;
    std::condition_variable work_;               // a job or the end of the workers
    std::size_t running_ = 0;                    // under mutex_
    std::size_t idle_ = 0;                       // workers waiting for a job, under mutex_
    bool closing_ = false;                       // under mutex_
    std::deque<Task*> jobs_;                     // not yet taken by a worker, under mutex_
    std::vector<std::thread> workers_;           // worker only
    std::deque<std::unique_ptr<Task>> pending_;  // worker only
    std::list<std::unique_ptr<Task>> cancelled_; // worker only
};

}  // namespace qdx
