#pragma once
// A worker thread for work of which only the newest request matters: a picture scaled to the window's
// latest size, the Guest Screen's latest frame. A request still waiting is replaced by a newer one. Made,
// used and destroyed on the UI thread; outputs come back there through post_to, in the order finished.
#include "base/post.h"

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

template <typename Job, typename Output> class LatestJobWorker {
  public:
    // Runs on the worker thread, one job at a time. What it keeps between jobs belongs to that thread.
    using Work = std::function<Output(Job&)>;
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

    LatestJobWorker(Work work, Policy policy)
        : shared_(std::make_shared<Shared>()), ui_context_(std::make_unique<QObject>()), policy_(policy) {
        shared_->work = std::move(work);
        shared_->deliver_superseded = policy.deliver_superseded;
    }

    ~LatestJobWorker() {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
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
        const std::uint64_t generation = ++requested_;
        auto deliver = [this, generation, done = std::move(done)](Output output) {
            // On the UI thread, while the worker (which owns the post's context) is alive.
            const bool newest = generation == requested_;
            if (!newest && !(policy_.deliver_superseded && generation > delivered_))
                return;
            delivered_ = generation;
            done(std::move(output));
        };
        std::lock_guard lock(shared_->mutex);
        shared_->pending.emplace(Pending{std::move(job), std::move(deliver)});
        if (!shared_->running) {
            shared_->running = true;
            // The thread holds the shared state itself, so that it may outlive this object when it does
            // not wait; its outputs then have no context left to go to.
            std::thread thread([shared = shared_, context = ui_context_.get()] { run(*shared, context); });
            if (policy_.wait_at_end)
                thread_ = std::move(thread);
            else
                thread.detach();
        }
        shared_->wake.notify_all();
    }

    // Whether the newest request has not been answered yet.
    bool busy() const { return delivered_ < requested_; }
    std::uint64_t requests_made() const { return requested_; }

  private:
    struct Pending {
        Job job;
        std::function<void(Output)> deliver; // made on the UI thread; the worker only posts it back
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool running = false;
        bool deliver_superseded = false;
        std::optional<Pending> pending;
        Work work; // called on the worker thread only
    };

    static void run(Shared& shared, QObject* context) {
        std::unique_lock lock(shared.mutex);
        while (true) {
            shared.wake.wait(lock, [&] { return shared.stop || shared.pending.has_value(); });
            if (shared.stop)
                return;
            Pending pending = std::move(*shared.pending);
            shared.pending.reset();
            lock.unlock();
            Output output = shared.work(pending.job);
            lock.lock();
            // Posting under the lock: destruction sets `stop` under it before the context goes.
            if (shared.stop)
                return;
            // The post takes the lock before its call. Qt frees a post on whichever thread lets go of it
            // last; the worker lets go of its share before it unlocks, so the post always ends on the UI
            // thread after its call, and the thread checker sees that order through the lock.
            if (!shared.pending || shared.deliver_superseded)
                post_to(context, [&shared, deliver = std::move(pending.deliver),
                                  output = std::move(output)]() mutable {
                    { std::lock_guard posted(shared.mutex); }
                    deliver(std::move(output));
                });
        }
    }

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> ui_context_; // posts to it are dropped once it is gone
    Policy policy_;
    std::thread thread_; // only when destruction waits for it
    std::uint64_t requested_ = 0;
    std::uint64_t delivered_ = 0;
};
