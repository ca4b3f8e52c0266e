#pragma once
// Scales the Guest Screen's background on a worker thread, so that opening and resizing the screen
// never freezes the console. Made, used and destroyed on the UI thread; results come back there.
#include "base/latest_job_worker.h"
#include "base/result.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

class BackgroundScaler {
  public:
    using Done = std::function<void(Result<QImage>)>;

    BackgroundScaler();
    // A job in progress finishes on its own thread; its result is dropped.
    ~BackgroundScaler();
    BackgroundScaler(const BackgroundScaler&) = delete;
    BackgroundScaler& operator=(const BackgroundScaler&) = delete;

    // Asks for the picture at `path` scaled to exactly w x h. The newest request wins: one still
    // waiting is replaced, and the result of an older one that arrives later is not delivered. `done`
    // runs on the UI thread with the picture or the reason it failed.
    void request(const QString& path, int w, int h, Done done);

    // Whether a request has not yet been answered.
    bool busy() const { return worker_.busy(); }
    // How many requests were made; tests count them to see which resizes led to rescaling.
    std::uint64_t requests_made() const { return worker_.requests_made(); }

    struct Job {
        QString path;
        int w = 0, h = 0;
    };

  private:
    LatestJobWorker<Job, Result<QImage>> worker_;
};
