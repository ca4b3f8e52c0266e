#include "guest_screen/frame_worker.h"
#include "pictures/large_pages.h"

#include <QPainter>
#include <mutex>
#include <vector>

struct FrameWorker::State {
    FrameCache cache; // the worker thread's only

    // Pictures given back by the UI thread. One is shown while the next is drawn into the other: at
    // TV size each is 33 MB, so one spare is kept.
    static constexpr std::size_t MAX_SPARES = 1;
    std::mutex spares_mutex;
    std::vector<QImage> spares;

    QImage take_spare(QSize size, QImage::Format format) {
        QImage found;
        std::vector<QImage> unfit; // of a size that is gone: freed below, off the UI thread
        std::lock_guard lock(spares_mutex);
        std::vector<QImage> kept;
        for (QImage& spare : spares) {
            if (spare.size() != size || spare.format() != format)
                unfit.push_back(std::move(spare));
            else if (found.isNull())
                found = std::move(spare);
            else
                kept.push_back(std::move(spare));
        }
        spares = std::move(kept);
        return found;
    }

    QImage draw(Job& job) {
        QImage frame = take_spare(job.size, job.format);
        // A picture still shared with someone would be copied by the first stroke: take fresh memory.
        if (frame.isNull() || !frame.isDetached()) {
            frame = QImage(job.size, job.format);
            if (frame.isNull())
                return frame;
            advise_large_pages(frame.constBits(), std::size_t(frame.sizeInBytes()));
        }
        // Under a background with transparent parts the picture would keep an older frame's pixels.
        if (job.content.background.hasAlphaChannel())
            frame.fill(Qt::black);
        QPainter painter(&frame);
        draw_frame(painter, job.size, job.content, job.layer, cache);
        return frame;
    }
};

FrameWorker::FrameWorker()
    : state_(std::make_shared<State>()), worker_([state = state_](Job& job) { return state->draw(job); },
                                                 {.wait_at_end = true, .deliver_superseded = true}) {}

FrameWorker::~FrameWorker() = default;

void FrameWorker::request(QSize size, QImage::Format format, FrameContent content, StaticLayer layer,
                          Done done) {
    worker_.request(Job{size, format, std::move(content), std::move(layer)}, std::move(done));
}

void FrameWorker::give_back(QImage frame) {
    if (frame.isNull())
        return;
    std::lock_guard lock(state_->spares_mutex);
    if (state_->spares.size() < State::MAX_SPARES)
        state_->spares.push_back(std::move(frame));
}
