#include "base/ui_channel.h"
#include "base/post.h"

void UiChannel::post(std::function<void()> fn) {
    // Held while posting: the target cannot be destroyed between the check and the hand-over.
    std::lock_guard lock(mutex_);
    if (target_)
        post_to(target_, std::move(fn));
}

void UiChannel::close() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}
