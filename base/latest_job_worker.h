#pragma once
// A worker thread for work of which only the newest request matters: a picture scaled to the window's
// latest size, the Guest Screen's latest frame, the latest first-win forecast. A request still waiting
// is replaced by a newer one, and a job in progress is told when its answer is no longer wanted. Made,
// used and destroyed on the UI thread; outputs come back there through a PostBox, in the order
// finished.
#include "base/post_box.h"
#include "base/run_detached.h"
#include "base/ui_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Handed to a job's work: asked now and then (one atomic load), it turns false once a newer request
// has come or the worker has gone, so the work may stop early. Once it has said false, the job's output
// counts as unfinished and is never delivered, whatever the policy. Valid during that call of the work
// only (copies too).
class StillWanted {
  public:
    StillWanted(const std::atomic<std::uint64_t>& latest, std::uint64_t generation, std::atomic<bool>& told)
        : latest_(&latest), generation_(generation), told_(&told) {}
    bool operator()() const {
        if (latest_->load(std::memory_order_acquire) == generation_)
            return true;
        told_->store(true, std::memory_order_relaxed);
        return false;
    }

  private:
    const std::atomic<std::uint64_t>* latest_;
    std::uint64_t generation_;
    std::atomic<bool>* told_;
};

template <typename Job, typename Output> class LatestJobWorker {
  public:
    // Runs on the worker thread, one job at a time. What it keeps between jobs belongs to that thread.
    using Work = std::function<Output(Job&, const StillWanted&)>;
    // Runs on the UI thread.
    using Done = std::function<void(Output)>;

    struct Policy {
        // Destruction waits for a job in progress (work that needs what the program tears down at its
        // end, such as fonts); otherwise the thread finishes it alone and its output is dropped.
        bool wait_at_end = false;
        // An output whose job was replaced by a newer request while it ran: delivered anyway if nothing
        // newer was delivered yet (better a frame a moment old than none while requests keep coming),
        // or dropped (a picture for a size that is gone).
        bool deliver_superseded = false;
    };

    LatestJobWorker(Work work, Policy policy) : shared_(std::make_shared<Shared>()), policy_(policy) {
        shared_->work = std::move(work);
        shared_->deliver_superseded = policy.deliver_superseded;
    }
    // For work that never stops early.
    LatestJobWorker(std::function<Output(Job&)> work, Policy policy)
        : LatestJobWorker(Work([work = std::move(work)](Job& job, const StillWanted&) { return work(job); }),
                          policy) {}

    ~LatestJobWorker() {
        assert_ui_thread("LatestJobWorker::~LatestJobWorker");
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
            shared_->latest.store(0, std::memory_order_release); // no generation is 0: nothing is wanted
            shared_->pending.reset();
            shared_->wake.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }

    LatestJobWorker(const LatestJobWorker&) = delete;
    LatestJobWorker& operator=(const LatestJobWorker&) = delete;

    // `done` runs on the UI thread with the output, unless the policy drops it or the worker is gone.
    void request(Job job, Done done) {
        assert_ui_thread("LatestJobWorker::request");
        const std::uint64_t generation = ++requested_;
        auto deliver = [this, generation, done = std::move(done)](Output output) {
            // On the UI thread, while the worker (which owns the post target) is alive.
            const bool newest = generation == requested_;
            if (!newest && !(policy_.deliver_superseded && generation > delivered_))
                return;
            delivered_ = generation;
            done(std::move(output));
        };
        std::lock_guard lock(shared_->mutex);
        shared_->latest.store(generation, std::memory_order_release);
        shared_->pending.emplace(Pending{std::move(job), generation, std::move(deliver)});
        if (!shared_->running) {
            shared_->running = true;
            // The thread co-owns the shared state and posts through the box, so that it may outlive
            // this object when destruction does not wait; its outputs then go nowhere.
            auto loop = [shared = shared_, box = target_.box()] { run(*shared, *box); };
            if (policy_.wait_at_end)
                thread_ = std::thread(std::move(loop));
            else
                run_detached(std::move(loop));
        }
        shared_->wake.notify_all();
    }

    // Whether the newest request has not been answered yet.
    bool busy() const { return delivered_ < requested_; }
    std::uint64_t requests_made() const { return requested_; }

  private:
    struct Pending {
        Job job;
        std::uint64_t generation = 0;
        std::function<void(Output)> deliver; // made on the UI thread; the worker only posts it back
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool running = false;
        bool deliver_superseded = false;
        std::optional<Pending> pending;
        // The newest request's generation, 0 once the worker has gone. Written under `mutex`; read
        // without it by StillWanted.
        std::atomic<std::uint64_t> latest{0};
        Work work; // called on the worker thread only
    };

    static void run(Shared& shared, PostBox& box) {
        std::unique_lock lock(shared.mutex);
        while (true) {
            shared.wake.wait(lock, [&] { return shared.stop || shared.pending.has_value(); });
            if (shared.stop)
                return;
            Pending pending = std::move(*shared.pending);
            shared.pending.reset();
            lock.unlock();
            std::atomic<bool> told_unwanted{false};
            Output output =
                shared.work(pending.job, StillWanted(shared.latest, pending.generation, told_unwanted));
            lock.lock();
            // Posting under the lock: destruction sets `stop` under it before the post target goes.
            if (shared.stop)
                return;
            // The post takes the lock before its call. Qt frees a post on whichever thread lets go of it
            // last; the worker lets go of its share before it unlocks, so the post always ends on the UI
            // thread after its call, and the thread checker sees that order through the lock.
            const bool superseded = shared.latest.load(std::memory_order_relaxed) != pending.generation;
            if (!told_unwanted.load(std::memory_order_relaxed) && (!superseded || shared.deliver_superseded))
                box.post(
                    [&shared, deliver = std::move(pending.deliver), output = std::move(output)]() mutable {
                        { std::lock_guard posted(shared.mutex); }
                        deliver(std::move(output));
                    });
        }
    }

    std::shared_ptr<Shared> shared_; // declared first: the post target goes before it
    PostTarget target_;              // posts to it are dropped once it is gone
    Policy policy_;
    std::thread thread_; // only when destruction waits for it
    std::uint64_t requested_ = 0;
    std::uint64_t delivered_ = 0;
};
