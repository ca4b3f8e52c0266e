#include "pictures/picture_scaling.h"
#include "pictures/jpeg_strips.h"

#include <QFileInfo>
#include <QImageReader>
#include <QtGlobal>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// Qt decodes a truncated JPEG "successfully", fills the rest with grey and only logs a warning under
// qt.gui.imageio.jpeg. The handler below counts such warnings for the thread that is decoding, so the
// reader can turn them into a failure; every other message goes on to the handler installed before.
thread_local int* decode_warnings = nullptr;
QtMessageHandler previous_handler = nullptr;

void picture_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (decode_warnings && type != QtDebugMsg && type != QtInfoMsg && context.category &&
        std::strncmp(context.category, "qt.gui.imageio", 14) == 0) {
        ++*decode_warnings;
        return;
    }
    if (previous_handler) {
        previous_handler(type, context, message);
        return;
    }
    const QString line = qFormatLogMessage(type, context, message);
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

void install_decode_watch() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = qInstallMessageHandler(picture_message_handler); });
}

class DecodeWarningScope {
  public:
    DecodeWarningScope() {
        install_decode_watch();
        decode_warnings = &count;
    }
    ~DecodeWarningScope() { decode_warnings = nullptr; }
    DecodeWarningScope(const DecodeWarningScope&) = delete;
    DecodeWarningScope& operator=(const DecodeWarningScope&) = delete;
    int count = 0;
};

// Big picture buffers. A fresh 100 MB buffer costs more in page faults than decoding or scaling
// into it; on Linux, huge pages cut that cost by a factor of hundreds.
constexpr size_t HUGE_PAGE_BYTES = 2 * 1024 * 1024;

void* big_alloc(size_t bytes) {
    const size_t align = bytes >= 4 * HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : 64;
    const size_t rounded = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
#ifdef __linux__
    if (p && align == HUGE_PAGE_BYTES)
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void free_image_buffer(void* p) {
    std::free(p);
}

// An image whose pixels live in a big_alloc buffer; null when there is no memory for it.
QImage big_image(QSize size, QImage::Format format) {
    if (format == QImage::Format_Invalid || size.isEmpty())
        return {};
    const QImage probe(1, 1, format);
    const qsizetype line = (qsizetype(size.width()) * probe.depth() + 31) / 32 * 4;
    void* p = big_alloc(size_t(line) * size.height());
    if (!p)
        return {};
    return QImage(static_cast<uchar*>(p), size.width(), size.height(), line, format, free_image_buffer, p);
}

// 8-bit planes with 64-byte aligned, zero-padded rows, as swscale's vector code likes them.
// The block is kept when a later picture fits in it: a worker's buffers are faulted in once.
struct Planes {
    int w = 0, h = 0, stride = 0, count = 0;
    std::unique_ptr<void, decltype(&std::free)> block{nullptr, &std::free};
    size_t capacity = 0;
    uint8_t* base = nullptr;

    bool allocate(int width, int height, int planes) {
        w = width;
        h = height;
        count = planes;
        stride = (width + 63) / 64 * 64;
        // One spare row per plane: some filters read a little past the last row.
        const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height + 1) * planes;
        if (!block || capacity < bytes) {
            block.reset();
            capacity = 0;
            block.reset(big_alloc(bytes));
            if (!block)
                return false;
            capacity = bytes;
        }
        base = static_cast<uint8_t*>(block.get());
        // Only the padding needs clearing: everything else is written before it is read.
        for (int i = 0; i < planes; ++i) {
            uint8_t* p = plane(i);
            if (stride > width)
                for (int y = 0; y < height; ++y)
                    std::memset(p + size_t(y) * stride + width, 0, size_t(stride - width));
            std::memset(p + size_t(height) * stride, 0, size_t(stride));
        }
        return true;
    }
    uint8_t* plane(int i) const { return base + static_cast<size_t>(stride) * (h + 1) * i; }
};

// Rows [y0, y0 + rows) of the picture into the first rows of `out`.
void split_rows(const QImage& img, int y0, int rows, Planes& out) {
    const int w = img.width();
    uint8_t* r = out.plane(0);
    uint8_t* g = out.plane(1);
    uint8_t* b = out.plane(2);
    uint8_t* a = out.count == 4 ? out.plane(3) : nullptr;
    for (int y = 0; y < rows; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y0 + y));
        const size_t row = static_cast<size_t>(y) * out.stride;
        for (int x = 0; x < w; ++x) {
            const QRgb px = line[x];
            r[row + x] = static_cast<uint8_t>(qRed(px));
            g[row + x] = static_cast<uint8_t>(qGreen(px));
            b[row + x] = static_cast<uint8_t>(qBlue(px));
            if (a)
                a[row + x] = static_cast<uint8_t>(qAlpha(px));
        }
    }
}

QImage merge_planes(const Planes& in, bool alpha) {
    QImage img =
        big_image(QSize(in.w, in.h), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (img.isNull())
        return img;
    const uint8_t* r = in.plane(0);
    const uint8_t* g = in.plane(1);
    const uint8_t* b = in.plane(2);
    const uint8_t* a = alpha ? in.plane(3) : nullptr;
    for (int y = 0; y < in.h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const size_t row = static_cast<size_t>(y) * in.stride;
        for (int x = 0; x < in.w; ++x) {
            if (a) {
                // Ringing can push a premultiplied colour above its alpha, which is no colour at all.
                const uint8_t av = a[row + x];
                line[x] =
                    qRgba(std::min(r[row + x], av), std::min(g[row + x], av), std::min(b[row + x], av), av);
            } else {
                line[x] = qRgb(r[row + x], g[row + x], b[row + x]);
            }
        }
    }
    return img;
}

using SwsPtr = std::unique_ptr<SwsContext, decltype(&sws_freeContext)>;

// Same format in and out, so no colour conversion takes place.
SwsPtr make_context(int src_w, int src_h, int w, int h, bool alpha) {
    const AVPixelFormat fmt = alpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
    return SwsPtr(sws_getContext(src_w, src_h, fmt, w, h, fmt, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT,
                                 nullptr, nullptr, nullptr),
                  &sws_freeContext);
}

// Feeds `src` rows [y0, y0 + rows), held at the top of `src`, to the context, which writes to `dst`
// whatever output rows they complete.
void scale_slice(SwsContext* ctx, const Planes& src, int y0, int rows, Planes& dst) {
    const bool alpha = src.count == 4;
    const uint8_t* src_planes[4] = {src.plane(0), src.plane(1), src.plane(2), alpha ? src.plane(3) : nullptr};
    uint8_t* dst_planes[4] = {dst.plane(0), dst.plane(1), dst.plane(2), alpha ? dst.plane(3) : nullptr};
    const int src_strides[4] = {src.stride, src.stride, src.stride, alpha ? src.stride : 0};
    const int dst_strides[4] = {dst.stride, dst.stride, dst.stride, alpha ? dst.stride : 0};
    sws_scale(ctx, src_planes, src_strides, y0, rows, dst_planes, dst_strides);
}

// The first pass reads the picture in strips, so the full-size planes of a camera photo never exist.
bool scale_picture_pass(const QImage& img, bool alpha, Planes& dst, int w, int h) {
    const int src_h = img.height();
    const SwsPtr ctx = make_context(img.width(), src_h, w, h, alpha);
    constexpr int strip_rows = 64;
    Planes strip;
    if (!ctx || !strip.allocate(img.width(), std::min(strip_rows, src_h), alpha ? 4 : 3) ||
        !dst.allocate(w, h, alpha ? 4 : 3))
        return false;
    for (int y0 = 0; y0 < src_h; y0 += strip_rows) {
        const int rows = std::min(strip_rows, src_h - y0);
        split_rows(img, y0, rows, strip);
        scale_slice(ctx.get(), strip, y0, rows, dst);
    }
    return true;
}

bool scale_planes_pass(const Planes& src, Planes& dst, int w, int h) {
    const SwsPtr ctx = make_context(src.w, src.h, w, h, src.count == 4);
    if (!ctx || !dst.allocate(w, h, src.count))
        return false;
    scale_slice(ctx.get(), src, 0, src.h, dst);
    return true;
}

// swscale's Lanczos turns lossy (and can crash) beyond a reduction of about 20x in one pass.
constexpr int MAX_REDUCTION_PER_PASS = 16;

int next_side(int current, int target) {
    return std::max(target, (current + MAX_REDUCTION_PER_PASS - 1) / MAX_REDUCTION_PER_PASS);
}

// Rows of packed RGB, as the JPEG decoder gives them, into the first rows of three planes.
void split_packed_rgb(const uint8_t* packed, size_t packed_stride, int rows, Planes& out) {
    const int w = out.w;
    uint8_t* r = out.plane(0);
    uint8_t* g = out.plane(1);
    uint8_t* b = out.plane(2);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = packed + static_cast<size_t>(y) * packed_stride;
        const size_t row = static_cast<size_t>(y) * out.stride;
        for (int x = 0; x < w; ++x) {
            r[row + x] = in[3 * x];
            g[row + x] = in[3 * x + 1];
            b[row + x] = in[3 * x + 2];
        }
    }
}

// A picture stored upright but mirrored, flipped or both (a half turn), done to the scaled result.
QImage oriented(QImage img, QImageIOHandler::Transformations t) {
    if (t == QImageIOHandler::TransformationNone)
        return img;
    return img.mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
}

QString too_large(const QString& path, int w, int h) {
    return QStringLiteral("\"%1\" is too large (%2 x %3 pixels)").arg(path).arg(w).arg(h);
}

} // namespace

struct PictureBuffers::Impl {
    Planes strip;
    Planes whole; // a picture stored on its side, turned
    Planes pass[2];
    std::unique_ptr<void, decltype(&std::free)> packed{nullptr, &std::free};
    size_t packed_bytes = 0;

    uint8_t* packed_rows(size_t bytes) {
        if (!packed || packed_bytes < bytes) {
            packed.reset(big_alloc(bytes));
            packed_bytes = packed ? bytes : 0;
        }
        return static_cast<uint8_t*>(packed.get());
    }
};

PictureBuffers::PictureBuffers() : impl_(std::make_unique<Impl>()) {}
PictureBuffers::~PictureBuffers() = default;

namespace {

// Rows of packed RGB into three planes turned about the diagonal: stored row y becomes column y.
void transpose_packed_rgb(const uint8_t* packed, size_t packed_stride, int y0, int rows, int src_w,
                          Planes& out) {
    uint8_t* r = out.plane(0);
    uint8_t* g = out.plane(1);
    uint8_t* b = out.plane(2);
    for (int x = 0; x < src_w; ++x) {
        const size_t row = static_cast<size_t>(x) * out.stride + static_cast<size_t>(y0);
        for (int y = 0; y < rows; ++y) {
            const uint8_t* in = packed + static_cast<size_t>(y) * packed_stride + 3 * static_cast<size_t>(x);
            r[row + y] = in[0];
            g[row + y] = in[1];
            b[row + y] = in[2];
        }
    }
}

// Decoded strips handed from the decoding thread to the scaling one, in order, through a ring of
// STRIPS_IN_FLIGHT buffers.
constexpr int STRIPS_IN_FLIGHT = 4;
constexpr qint64 PIXELS_FOR_TWO_THREADS = 2'000'000;

class StripQueue {
  public:
    struct Strip {
        int slot, rows;
    };
    // Decoding side: waits until a buffer is free (the ring is not full).
    void wait_for_free() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return full_ - taken_ < STRIPS_IN_FLIGHT; });
    }
    void push(int slot, int rows) {
        std::lock_guard lock(mutex_);
        strips_[full_ % STRIPS_IN_FLIGHT] = {slot, rows};
        ++full_;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Scaling side: the next decoded strip, or nothing once the decoder is done and all are used.
    std::optional<Strip> next_full() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return taken_ < full_ || closed_; });
        if (taken_ == full_)
            return std::nullopt;
        return strips_[taken_ % STRIPS_IN_FLIGHT];
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++taken_;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Strip strips_[STRIPS_IN_FLIGHT] = {};
    int full_ = 0, taken_ = 0;
    bool closed_ = false;
};

// A JPEG decoded at 1 / reduce_by in strips. Normally each strip is split into planes and fed to the
// first Lanczos pass while it is in the cache, so the decoded picture never exists whole. A picture
// stored on its side (`transpose`) is first turned whole into planes: swscale's horizontal and
// vertical filters round differently, so scaling before the quarter turn would not give the pixels of
// scaling the upright picture. Further passes (beyond 16x) run on whole planes.
Result<QImage> scale_jpeg(JpegStrips& jpeg, int reduce_by, bool transpose, int w, int h,
                          PictureBuffers::Impl& buf) {
    if (Status started = jpeg.start(reduce_by); !started)
        return Result<QImage>::fail(started.error);
    const int src_w = jpeg.out_width(), src_h = jpeg.out_height();
    auto failed = [](int step_w, int step_h) {
        return Result<QImage>::fail(
            QStringLiteral("the picture could not be scaled to %1 x %2").arg(step_w).arg(step_h));
    };
    constexpr int strip_rows = 32;
    const size_t packed_stride = static_cast<size_t>(src_w) * 3;
    const size_t strip_bytes = packed_stride * strip_rows;
    uint8_t* packed = buf.packed_rows(strip_bytes * STRIPS_IN_FLIGHT);
    int step_w = next_side(src_w, w), step_h = next_side(src_h, h);
    SwsPtr ctx(nullptr, &sws_freeContext);
    Planes* current = &buf.pass[0];
    if (transpose) {
        step_w = src_h;
        step_h = src_w;
        current = &buf.whole;
    } else {
        ctx = make_context(src_w, src_h, step_w, step_h, false);
    }
    if ((!transpose && !ctx) || !packed || !buf.strip.allocate(src_w, std::min(strip_rows, src_h), 3) ||
        !current->allocate(step_w, step_h, 3))
        return failed(step_w, step_h);
    // What is done with each decoded strip; runs on one thread at a time, strips in order.
    auto use_strip = [&](const uint8_t* rows_in, int y0, int rows) {
        if (transpose) {
            transpose_packed_rgb(rows_in, packed_stride, y0, rows, src_w, *current);
        } else {
            split_packed_rgb(rows_in, packed_stride, rows, buf.strip);
            scale_slice(ctx.get(), buf.strip, y0, rows, *current);
        }
    };
    // A big photo keeps both cores busy: this thread decodes while a helper scales the strips
    // already decoded. Huffman decoding of a noisy photo and the Lanczos pass cost about the same.
    StripQueue queue;
    std::thread helper;
    if (qint64(src_w) * src_h >= PIXELS_FOR_TWO_THREADS) {
        try {
            helper = std::thread([&] {
                int y0 = 0;
                while (const auto strip = queue.next_full()) {
                    use_strip(packed + strip_bytes * size_t(strip->slot), y0, strip->rows);
                    y0 += strip->rows;
                    queue.release();
                }
            });
        } catch (const std::system_error&) {
            // No second thread: decode and scale in turn below.
        }
    }
    int y0 = 0, strip = 0;
    while (y0 < src_h) {
        const int slot = strip % STRIPS_IN_FLIGHT;
        if (helper.joinable())
            queue.wait_for_free();
        uint8_t* rows_out = packed + strip_bytes * size_t(slot);
        const int rows =
            jpeg.read_rows(rows_out, static_cast<int>(packed_stride), std::min(strip_rows, src_h - y0));
        if (rows <= 0)
            break;
        if (helper.joinable())
            queue.push(slot, rows);
        else
            use_strip(rows_out, y0, rows);
        y0 += rows;
        ++strip;
    }
    if (helper.joinable()) {
        queue.close();
        helper.join();
    }
    if (Status finished = jpeg.finish(); !finished)
        return Result<QImage>::fail(finished.error);
    while (current->w != w || current->h != h) {
        step_w = next_side(current->w, w);
        step_h = next_side(current->h, h);
        Planes* next = current == &buf.pass[0] ? &buf.pass[1] : &buf.pass[0];
        if (!scale_planes_pass(*current, *next, step_w, step_h))
            return failed(step_w, step_h);
        current = next;
    }
    QImage out = merge_planes(*current, false);
    if (out.isNull())
        return Result<QImage>::fail(QStringLiteral("not enough memory to scale the picture"));
    return Result<QImage>::ok(std::move(out));
}

} // namespace

int decoder_reduction(int src_w, int src_h, int w, int h) {
    for (int f : {8, 4, 2})
        if (src_w % f == 0 && src_h % f == 0 && src_w / f >= w && src_h / f >= h)
            return f;
    return 1;
}

Result<QImage> lanczos_scale(const QImage& source, int w, int h) {
    if (source.isNull())
        return Result<QImage>::fail(QStringLiteral("there is no picture to scale"));
    if (w <= 0 || h <= 0)
        return Result<QImage>::fail(QStringLiteral("cannot scale a picture to %1 x %2").arg(w).arg(h));
    const bool alpha = source.hasAlphaChannel();
    const QImage img =
        source.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    auto failed = [](int step_w, int step_h) {
        return Result<QImage>::fail(
            QStringLiteral("the picture could not be scaled to %1 x %2").arg(step_w).arg(step_h));
    };
    Planes current;
    int step_w = next_side(img.width(), w), step_h = next_side(img.height(), h);
    if (!scale_picture_pass(img, alpha, current, step_w, step_h))
        return failed(step_w, step_h);
    while (current.w != w || current.h != h) {
        step_w = next_side(current.w, w);
        step_h = next_side(current.h, h);
        Planes next;
        if (!scale_planes_pass(current, next, step_w, step_h))
            return failed(step_w, step_h);
        current = std::move(next);
    }
    QImage out = merge_planes(current, alpha);
    if (out.isNull())
        return Result<QImage>::fail(QStringLiteral("not enough memory to scale the picture"));
    return Result<QImage>::ok(std::move(out));
}

Result<QImage> read_picture(const QString& path, int reduce_by) {
    if (!QFileInfo(path).isFile())
        return Result<QImage>::fail(QStringLiteral("\"%1\" is not a file").arg(path));
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return Result<QImage>::fail(QStringLiteral("\"%1\" is not a PNG or JPEG picture").arg(path));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return Result<QImage>::fail(QStringLiteral("\"%1\" is damaged: %2").arg(path, reader.errorString()));
    if (reduce_by < 1 || format != "jpeg" || size.width() % reduce_by || size.height() % reduce_by)
        reduce_by = 1;
    const qint64 pixels = qint64(size.width() / reduce_by) * (size.height() / reduce_by);
    if (pixels > MAX_PICTURE_PIXELS)
        return Result<QImage>::fail(too_large(path, size.width(), size.height()));
    // Qt's default bound (128 MB) refuses big photos that we mean to take; ours is MAX_PICTURE_PIXELS.
    reader.setAllocationLimit(int(MAX_PICTURE_PIXELS * 4 / (1024 * 1024)) + 1);
    if (reduce_by > 1)
        reader.setScaledSize(QSize(size.width() / reduce_by, size.height() / reduce_by));
    // Decoded into a buffer of our own, which the reader fills in place when size and format match.
    QImage img = big_image(reduce_by > 1 ? size / reduce_by : size, reader.imageFormat());
    DecodeWarningScope warnings;
    if (!reader.read(&img))
        img = QImage();
    if (img.isNull())
        return Result<QImage>::fail(QStringLiteral("cannot read \"%1\": %2").arg(path, reader.errorString()));
    if (warnings.count > 0)
        return Result<QImage>::fail(QStringLiteral("\"%1\" is damaged or incomplete").arg(path));
    return Result<QImage>::ok(std::move(img));
}

Result<QImage> read_and_scale_picture(const QString& path, int w, int h, PictureBuffers* buffers) {
    if (w <= 0 || h <= 0)
        return Result<QImage>::fail(QStringLiteral("cannot scale a picture to %1 x %2").arg(w).arg(h));
    // Before any reader opens it: opening a pipe named like a picture would wait for a writer.
    if (!QFileInfo(path).isFile())
        return Result<QImage>::fail(QStringLiteral("\"%1\" is not a file").arg(path));
    int reduce_by = 1;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    QByteArray format;
    {
        QImageReader probe(path);
        probe.setDecideFormatFromContent(true);
        format = probe.format();
        turn = probe.transformation();
        QSize size = probe.size();
        if (turn & QImageIOHandler::TransformationRotate90)
            size.transpose();
        if (size.isValid())
            reduce_by = decoder_reduction(size.width(), size.height(), w, h);
    }
    if (format == "jpeg") {
        JpegStrips jpeg;
        if (Status opened = jpeg.open(path); !opened)
            return Result<QImage>::fail(opened.error);
        if (jpeg.gives_rgb()) {
            if (jpeg.width() % reduce_by || jpeg.height() % reduce_by)
                reduce_by = 1;
            if (qint64(jpeg.width() / reduce_by) * (jpeg.height() / reduce_by) > MAX_PICTURE_PIXELS)
                return Result<QImage>::fail(too_large(path, jpeg.width(), jpeg.height()));
            PictureBuffers local;
            PictureBuffers::Impl& buf = buffers ? buffers->impl() : local.impl();
            if (!(turn & QImageIOHandler::TransformationRotate90)) {
                auto scaled = scale_jpeg(jpeg, reduce_by, false, w, h, buf);
                if (!scaled)
                    return scaled;
                return Result<QImage>::ok(oriented(std::move(*scaled), turn));
            }
            // Turned about the diagonal, the picture is upright but for a mirroring: a quarter turn
            // clockwise is a transpose and then a horizontal mirror, and mirroring before the turn
            // swaps horizontal and vertical.
            auto scaled = scale_jpeg(jpeg, reduce_by, true, w, h, buf);
            if (!scaled)
                return scaled;
            const bool horizontal = !(turn & QImageIOHandler::TransformationFlip);
            const bool vertical = turn & QImageIOHandler::TransformationMirror;
            return Result<QImage>::ok(scaled->mirrored(horizontal, vertical));
        }
    }
    auto source = read_picture(path, reduce_by);
    if (!source)
        return source;
    return lanczos_scale(*source, w, h);
}
