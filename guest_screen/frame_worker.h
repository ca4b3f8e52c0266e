#pragma once
// Draws the Guest Screen's frames on a worker thread, so that a frame at TV size (a new background,
// titles laid out for a new size, the winner-check grid appearing) never holds up the console. The
// window only copies the finished picture. Made, used and destroyed on the UI thread.
#include "base/latest_job_worker.h"
#include "guest_screen/frame_renderer.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>

class FrameWorker {
  public:
    using Done = std::function<void(QImage)>;

    FrameWorker();
    // Waits for a frame being drawn (a few milliseconds): text is drawn with fonts that the application
    // takes down when it ends.
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Asks for the frame of `content` under `layer` at `size`, exactly as draw_frame draws it, in
    // `format`. `done` runs on the UI thread with the picture. A request still waiting is replaced by
    // a newer one; a frame finished after a newer request is still shown unless a newer one was.
    void request(QSize size, QImage::Format format, FrameContent content, StaticLayer layer, Done done);
    // Hands back a picture that is no longer shown, so that a later frame of its size and format is
    // drawn into its memory instead of fresh memory (which costs a page fault per 4 KiB at first).
    // The caller keeps no copy of it.
    void give_back(QImage frame);

    // Whether the newest request has not been answered yet.
    bool busy() const { return worker_.busy(); }
    std::uint64_t requests_made() const { return worker_.requests_made(); }

    struct Job {
        QSize size;
        QImage::Format format = QImage::Format_ARGB32_Premultiplied;
        FrameContent content;
        StaticLayer layer;
    };
    struct State;

  private:
    std::shared_ptr<State> state_;
    LatestJobWorker<Job, QImage> worker_;
};
