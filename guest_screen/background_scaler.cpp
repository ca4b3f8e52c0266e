#include "guest_screen/background_scaler.h"
#include "pictures/picture_scaling.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {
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

// What the worker keeps between jobs; touched by the worker thread only.
struct ScalerState {
    // A JPEG streams from its file into these kept buffers, so a photo is never held whole and a resize pays
    // for no fresh memory.
    PictureBuffers buffers;
    // Any other picture's decoded source, kept while its file is unchanged.
    QString source_path;
    QByteArray source_identity;
    int source_reduction = 0;
    QImage source;

    Result<QImage> scale(const BackgroundScaler::Job& job) {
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
} // namespace

// The job in progress finishes on its own thread when the scaler goes: decoding a large photo can take
// longer than a host waits for a window to close.
BackgroundScaler::BackgroundScaler()
    : worker_([state = std::make_shared<ScalerState>()](Job& job) { return state->scale(job); },
              {.wait_at_end = false, .deliver_superseded = false}) {}

BackgroundScaler::~BackgroundScaler() = default;

void BackgroundScaler::request(const QString& path, int w, int h, Done done) {
    worker_.request(Job{path, w, h}, std::move(done));
}
