#pragma once
// The one way a worker thread hands work to the UI thread. Posts to one context run in the order
// posted; a post whose context has been destroyed is dropped by Qt.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define BINGO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BINGO_TSAN 1
#endif
#endif

#ifdef BINGO_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

// Debian's Qt is not instrumented, so TSan cannot see the lock inside Qt's event queue. This wrapper
// tells it that whatever happened before the post happens before the call.
template <typename F> class TsanHandoff {
  public:
    explicit TsanHandoff(F f) : f_(std::move(f)) { __tsan_release(this); }
    TsanHandoff(TsanHandoff&& o) noexcept : f_(std::move(o.f_)) {
        __tsan_acquire(&o);
        __tsan_release(this);
    }
    TsanHandoff(const TsanHandoff& o) : f_(o.f_) {
        __tsan_acquire(const_cast<TsanHandoff*>(&o));
        __tsan_release(this);
    }
    // Qt frees the call on whichever thread drops its last reference, often the poster's after the
    // UI thread ran it: the release after the call orders the call before that destruction.
    ~TsanHandoff() { __tsan_acquire(this); }
    void operator()() {
        __tsan_acquire(this);
        f_();
        __tsan_release(this);
    }

  private:
    F f_;
};
#endif

template <typename F> void post_to(QObject* context, F&& fn) {
#ifdef BINGO_TSAN
    QMetaObject::invokeMethod(context, TsanHandoff<std::decay_t<F>>(std::forward<F>(fn)), Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, std::forward<F>(fn), Qt::QueuedConnection);
#endif
}
