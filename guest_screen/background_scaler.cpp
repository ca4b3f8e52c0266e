#include "guest_screen/background_scaler.h"
#include "app/post.h"
#include "guest_screen/picture_scaling.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {
struct Job {
    QString path;
    int w = 0, h = 0;
    // Made on the UI thread; the worker only posts it back there.
    std::function<void(Result<QImage>)> deliver;
};

// What tells one version of a file from another without reading it whole: size, time and the bytes at
// both ends (a copied-over picture of the same size within the same millisecond is still told apart).
QByteArray file_identity(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QFileInfo info(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    constexpr qint64 edge = 64 * 1024;
    hash.addData(f.read(edge));
    if (f.size() > edge && f.seek(std::max(edge, f.size() - edge)))
        hash.addData(f.read(edge));
    return QByteArray::number(info.size()) + ':' +
           QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ':' + hash.result().toHex();
}
} // namespace

struct BackgroundScaler::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool worker_running = false;
    std::optional<Job> pending;

    // Touched by the worker only. A JPEG streams from its file into these kept buffers, so a photo
    // is never held whole and a resize pays for no fresh memory.
    PictureBuffers buffers;
    // Any other picture's decoded source, kept while its file is unchanged.
    QString source_path;
    QByteArray source_identity;
    int source_reduction = 0;
    QImage source;

    Result<QImage> scale(const Job& job) {
        QImageReader probe(job.path);
        probe.setDecideFormatFromContent(true);
        if (probe.format() == "jpeg") {
            source = QImage();
            source_path.clear();
            return read_and_scale_picture(job.path, job.w, job.h, &buffers);
        }
        QSize size = probe.size();
        if (probe.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        const int wanted = size.isValid() ? decoder_reduction(size.width(), size.height(), job.w, job.h) : 1;
        const QByteArray identity = file_identity(job.path);
        const bool cached = !source.isNull() && source_path == job.path && !identity.isEmpty() &&
                            identity == source_identity && source_reduction <= wanted;
        if (!cached) {
            source = QImage(); // free the old picture before decoding the new one
            auto decoded = read_picture(job.path, wanted);
            if (!decoded) {
                source_path.clear();
                return decoded;
            }
            source = std::move(*decoded);
            source_path = job.path;
            source_identity = identity;
            source_reduction = wanted;
        }
        return lanczos_scale(source, job.w, job.h);
    }
};

BackgroundScaler::BackgroundScaler()
    : shared_(std::make_shared<Shared>()), ui_context_(std::make_unique<QObject>()) {}

BackgroundScaler::~BackgroundScaler() {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->pending.reset();
    shared_->wake.notify_all();
}

void BackgroundScaler::request(const QString& path, int w, int h, Done done) {
    const std::uint64_t generation = ++requested_;
    QObject* context = ui_context_.get();
    auto deliver = [this, generation, done = std::move(done)](Result<QImage> result) {
        // Runs on the UI thread while the scaler (which owns the post's context) is alive.
        if (generation != requested_)
            return; // a newer request is on its way
        delivered_ = generation;
        done(std::move(result));
    };
    std::lock_guard lock(shared_->mutex);
    shared_->pending = Job{path, w, h, std::move(deliver)};
    if (!shared_->worker_running) {
        shared_->worker_running = true;
        // The thread holds the shared state itself, so it may outlive the scaler (and the program's
        // windows) while it finishes a job; its result then has no context left to go to.
        std::thread([shared = shared_, context] {
            std::unique_lock lock(shared->mutex);
            while (true) {
                shared->wake.wait(lock, [&] { return shared->stop || shared->pending.has_value(); });
                if (shared->stop) {
                    shared->worker_running = false;
                    return;
                }
                const Job job = *shared->pending;
                shared->pending.reset();
                lock.unlock();
                Result<QImage> result = shared->scale(job);
                lock.lock();
                // Posting under the lock: the destructor sets `stop` under it before the context goes.
                if (shared->stop)
                    continue;
                // Only the newest request is delivered, and the UI side checks that again.
                if (!shared->pending)
                    post_to(context, [deliver = job.deliver, result = std::move(result)]() mutable {
                        deliver(std::move(result));
                    });
            }
        }).detach();
    }
    shared_->wake.notify_all();
}
