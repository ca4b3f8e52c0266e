#pragma once
// How the online workers reach the UI thread. A worker holds a shared UiChannel; the UI side owns the
// OnlinePostTarget, whose end closes the channel, so a worker that outlives the application object
// posts into nothing instead of into freed memory.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class UiChannel {
  public:
    explicit UiChannel(QObject* target) : target_(target) {}
    // Any thread. The call runs on the target's thread, in the order posted; dropped once closed.
    void post(std::function<void()> fn);
    // UI thread, before the target goes.
    void close();

  private:
    std::mutex mutex_;
    QObject* target_;
};

class OnlinePostTarget : public QObject {
  public:
    OnlinePostTarget() : channel(std::make_shared<UiChannel>(this)) {}
    ~OnlinePostTarget() override { channel->close(); }
    const std::shared_ptr<UiChannel> channel;
};
