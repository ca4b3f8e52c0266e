#pragma once
// A place a worker thread may post to even after the receiver is gone. The receiver owns a
// PostTarget; workers hold the shared box. Once the target is destroyed (on the UI thread), posts
// already queued are dropped by Qt and later ones go nowhere, so a worker that outlives the receiver
// (the application object included) posts into nothing instead of into freed memory.
#include "base/post.h"
#include "base/ui_thread.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

struct PostBox {
  public:
    // Any thread. `fn` runs on the target's thread, in the order posted. Returns false, and drops
    // `fn`, once the receiver has gone.
    template <typename F> bool post(F&& fn) {
        // Held while posting: the target cannot be destroyed between the check and the hand-over.
        std::lock_guard<std::mutex> held(lock_);
        if (!target_)
            return false;
        post_to(target_, std::forward<F>(fn));
        return true;
    }

  private:
    friend class PostTarget;
    std::mutex lock_;
    QObject* target_ = nullptr; // guarded by `lock_`; null once the receiver has gone
};

// The QObject that posted work runs on. Made and destroyed on the UI thread.
class PostTarget : public QObject {
  public:
    PostTarget() : box_(std::make_shared<PostBox>()) {
        assert_ui_thread("PostTarget::PostTarget");
        box_->target_ = this;
    }
    ~PostTarget() override {
        assert_ui_thread("PostTarget::~PostTarget");
        std::lock_guard<std::mutex> held(box_->lock_);
        box_->target_ = nullptr;
    }
    PostTarget(const PostTarget&) = delete;
    PostTarget& operator=(const PostTarget&) = delete;

    const std::shared_ptr<PostBox>& box() const { return box_; }

  private:
    std::shared_ptr<PostBox> box_;
};

// A function a worker calls to reach its receiver without holding it: each call posts `handler`,
// with the call's arguments moved in, to the box's receiver. Made on the UI thread, where `handler`
// may capture the object that owns the box's PostTarget; it only runs while that object lives.
template <typename... Args, typename Handler>
std::function<void(Args...)> posting(std::shared_ptr<PostBox> box, Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    return [box = std::move(box), shared](Args... args) {
        box->post([shared, ... args = std::move(args)]() mutable { (*shared)(std::move(args)...); });
    };
}
