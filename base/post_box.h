#pragma once
// A place a worker thread may post to even after the receiver is gone. The receiver owns a
// PostTarget; workers hold the shared box. Once the target is destroyed (on the UI thread), posts
// already queued are dropped by Qt and later ones go nowhere.
#include "base/post.h"
#include <QObject>
#include <memory>
#include <mutex>

struct PostBox {
    std::mutex lock;
    QObject* target = nullptr; // guarded by `lock`; null once the receiver has gone

    // Any thread. Returns false when the receiver has gone.
    template <typename F> bool post(F&& fn) {
        std::lock_guard<std::mutex> held(lock);
        if (!target)
            return false;
        post_to(target, std::forward<F>(fn));
        return true;
    }
};

// The QObject that posted work runs on. UI thread only.
class PostTarget : public QObject {
  public:
    PostTarget() : box_(std::make_shared<PostBox>()) { box_->target = this; }
    ~PostTarget() override {
        std::lock_guard<std::mutex> held(box_->lock);
        box_->target = nullptr;
    }
    const std::shared_ptr<PostBox>& box() const { return box_; }

  private:
    std::shared_ptr<PostBox> box_;
};
