/*
 * Wraps libjpeg's decompressor in open, start, read_rows and finish, which must be called in that
 * order on one object. State holds the decompressor, a stdio file with its own large buffer, and
 * flags that record how far the sequence has got. A failure sets failed, and later steps then
 * refuse to run. A fatal library error longjmps back to a setjmp placed in each method just before
 * it calls libjpeg, while warnings are counted so that finish can reject data libjpeg only warned
 * about. The first message from either route becomes the failure reason.
 */
#include "pictures/jpeg_strips.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
extern "C" {
#include <jpeglib.h>
}

namespace {
// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the
// setjmp of the call in progress. Only libjpeg's own C frames lie between, so no destructor is skipped.
struct ErrorManager {
    // pub is the first member, which lets the handlers cast cinfo->err back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
    // Holds only the first message; later errors and warnings never overwrite it.
    char first_message[JMSG_LENGTH_MAX] = {};
};

void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (!err->first_message[0])
        (*cinfo->err->format_message)(cinfo, err->first_message);
    std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    // In libjpeg, a negative level is a warning.
    if (level >= 0)
        return; // trace output
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // Every warning is counted, but its text is kept only for the first warning, and only when no
    // message is stored yet.
    if (err->warnings++ == 0 && !err->first_message[0])
        (*cinfo->err->format_message)(cinfo, err->first_message);
}

// Reads come through stdio with a large buffer: libjpeg asks for 4 KB at a time.
constexpr size_t FILE_BUFFER_BYTES = 1 << 20;
} // namespace

struct JpegStrips::State {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    std::FILE* file = nullptr;
    // The buffer has to outlive the FILE that setvbuf hands it to; the destructor closes the file
    // before members are destroyed.
    std::vector<char> file_buffer;
    bool created = false, header = false, started = false, failed = false;
    std::vector<JSAMPROW> rows;
    QString path;

    // open can fail before jpeg_create_decompress runs, so destruction depends on the created
    // flag.
    ~State() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file)
            std::fclose(file);
    }

    Status failure() {
        failed = true;
        const QString reason = err.first_message[0] ? QString::fromLocal8Bit(err.first_message)
                                                    : QStringLiteral("damaged or incomplete");
        return Status::failure(QStringLiteral("\"%1\" is damaged or incomplete (%2)").arg(path, reason));
    }
};

JpegStrips::JpegStrips() : s_(std::make_unique<State>()) {}
JpegStrips::~JpegStrips() = default;

Status JpegStrips::open(const QString& path) {
    State& s = *s_;
    s.path = path;
#ifdef _WIN32
    // The wide-character path lets Windows open names outside the local code page.
    s.file = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"rb");
#else
    s.file = std::fopen(QFile::encodeName(path).constData(), "rb");
#endif
    if (!s.file)
        return Status::failure(QStringLiteral("cannot open \"%1\"").arg(path));
    s.file_buffer.resize(FILE_BUFFER_BYTES);
    // setvbuf has to be called before the first read from the file.
    std::setvbuf(s.file, s.file_buffer.data(), _IOFBF, s.file_buffer.size());
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    // The handlers are installed before jpeg_create_decompress, so any error from that point on
    // reaches ErrorManager.
    s.err.pub.error_exit = on_error_exit;
    s.err.pub.emit_message = on_message;
    // setjmp returns nonzero only when on_error_exit jumps back; created tells the destructor
    // whether there is a decompressor to destroy.
    if (setjmp(s.err.jump))
        return s.failure();
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    jpeg_stdio_src(&s.cinfo, s.file);
    jpeg_read_header(&s.cinfo, TRUE);
    s.header = true;
    return Status::success();
}

int JpegStrips::width() const {
    // The sizes read 0 until a header has been read.
    return s_->header ? static_cast<int>(s_->cinfo.image_width) : 0;
}
int JpegStrips::height() const {
    return s_->header ? static_cast<int>(s_->cinfo.image_height) : 0;
}
bool JpegStrips::gives_rgb() const {
    const J_COLOR_SPACE cs = s_->cinfo.jpeg_color_space;
    return s_->header && cs != JCS_CMYK && cs != JCS_YCCK;
}

Status JpegStrips::start(int reduce_by) {
    State& s = *s_;
    if (!s.header || s.failed || s.started)
        return Status::failure(QStringLiteral("\"%1\" cannot be decoded").arg(s.path));
    if (setjmp(s.err.jump))
        return s.failure();
    s.cinfo.out_color_space = JCS_RGB;
    s.cinfo.scale_num = 1;
    // libjpeg derives the output size from this ratio. Example: 4000 x 3000 with reduce_by 4 gives
    // 1000 x 750.
    s.cinfo.scale_denom = static_cast<unsigned int>(reduce_by);
    // The library's defaults (accurate integer DCT, smooth chroma upsampling) are what Qt's reader
    // uses too, so a picture decodes to the same pixels either way.
    s.cinfo.dct_method = JDCT_ISLOW;
    s.cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&s.cinfo);
    s.started = true;
    return Status::success();
}

int JpegStrips::out_width() const {
    return s_->started ? static_cast<int>(s_->cinfo.output_width) : 0;
}
int JpegStrips::out_height() const {
    return s_->started ? static_cast<int>(s_->cinfo.output_height) : 0;
}

int JpegStrips::read_rows(std::uint8_t* out, int stride, int rows) {
    State& s = *s_;
    if (!s.started || s.failed || rows <= 0)
        return 0;
    // One row pointer per requested row into the caller's buffer. Example: with stride 3000, row i
    // starts at out + 3000 * i.
    s.rows.resize(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        s.rows[static_cast<size_t>(i)] = out + static_cast<ptrdiff_t>(i) * stride;
    int done = 0;
    // A fatal error marks the decoder failed and returns 0 for this call, which makes finish
    // report the error.
    if (setjmp(s.err.jump)) {
        s.failed = true;
        return 0;
    }
    while (done < rows && s.cinfo.output_scanline < s.cinfo.output_height) {
        const JDIMENSION got =
            jpeg_read_scanlines(&s.cinfo, s.rows.data() + done, static_cast<JDIMENSION>(rows - done));
        // If no rows come back while rows remain, the loop stops; finish then sees the shortfall.
        if (got == 0)
            break;
        done += static_cast<int>(got);
    }
    return done;
}

Status JpegStrips::finish() {
    State& s = *s_;
    if (s.failed || !s.started)
        return s.failure();
    // Rows left unread count as a failure without asking libjpeg to finish.
    if (s.cinfo.output_scanline < s.cinfo.output_height)
        return s.failure();
    if (setjmp(s.err.jump))
        return s.failure();
    jpeg_finish_decompress(&s.cinfo);
    // Warnings from the whole decode land here, so data that was padded because it was cut short
    // fails.
    if (s.err.warnings > 0)
        return s.failure();
    return Status::success();
}
