// Reading and scaling a hard camera photo (6000 x 4000, noisy, about 14 MB) against its floor, measured
// in the same run: a bare libjpeg-turbo decode of the same file at the same DCT scale, into one reused
// row buffer, nothing else. Targets: to 1920 x 1080 within 1.3x the decode at 1/2; to 3840 x 2160
// within 1.5x the full decode. The scaling keeps its buffers between runs, as the Guest Screen's
// worker does. peak_MiB is the growth of the process's peak resident memory during the benchmark.
// Time is wall time; CPU is the whole process (the scaling uses a second thread), so on a busy
// machine the CPU ratio shows the work done and the time ratio what a quiet machine would show.
//
//   build/bench/bench_pictures --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include "pictures/picture_scaling.h"

#include "bench/bench_main.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

// Smooth light and shade with strong per-pixel noise, as a high-ISO photo: most of its bytes are
// entropy-coded detail, which is what makes decoding slow.
const QString& noisy_photo() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage img(6000, 4000, QImage::Format_RGB32);
        QRandomGenerator random(42);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const quint32 n = random.generate();
                const int base_r = 60 + (x * 140) / 6000, base_g = 40 + (y * 160) / 4000;
                const int base_b = 90 + ((x / 300 + y / 200) % 2) * 80;
                line[x] = qRgb(std::clamp(base_r + int(n & 127) - 64, 0, 255),
                               std::clamp(base_g + int((n >> 7) & 127) - 64, 0, 255),
                               std::clamp(base_b + int((n >> 14) & 127) - 64, 0, 255));
            }
        }
        const QString p = QDir(dir.path()).filePath(QStringLiteral("noisy_camera.jpg"));
        if (!img.save(p, "JPEG", 90))
            qFatal("could not write the test photo");
        return p;
    }();
    return path;
}

long vm_hwm_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Resets the peak to the current resident size (Linux), so each benchmark reports its own peak.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct PeakMemory {
    long start_kib;
    PeakMemory() {
        reset_peak();
        start_kib = vm_hwm_kib();
    }
    double grown_mib() const { return double(vm_hwm_kib() - start_kib) / 1024.0; }
};

void BM_BareJpegDecode(benchmark::State& state) {
    const QByteArray name = QFile::encodeName(noisy_photo());
    const int reduce_by = int(state.range(0));
    std::vector<unsigned char> row;
    PeakMemory peak;
    for (auto _ : state) {
        std::FILE* f = std::fopen(name.constData(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(reduce_by);
        jpeg_start_decompress(&cinfo);
        row.resize(size_t(cinfo.output_width) * 3);
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, rows, 1);
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(row.data());
    }
    state.counters["file_MB"] = double(QFileInfo(noisy_photo()).size()) / 1e6;
    state.counters["peak_MiB"] = peak.grown_mib();
}
BENCHMARK(BM_BareJpegDecode)
    ->Arg(2)
    ->Arg(1)
    ->ArgNames({"reduce_by"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_ReadAndScalePhoto(benchmark::State& state) {
    const QString& path = noisy_photo();
    const int w = int(state.range(0)), h = int(state.range(1));
    PictureBuffers buffers;
    PeakMemory peak;
    for (auto _ : state) {
        auto scaled = read_and_scale_picture(path, w, h, &buffers);
        if (!scaled) {
            state.SkipWithError(qPrintable(scaled.error));
            break;
        }
        benchmark::DoNotOptimize(scaled->constBits());
    }
    state.counters["peak_MiB"] = peak.grown_mib();
}
BENCHMARK(BM_ReadAndScalePhoto)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The whole-picture way, for comparison: Qt's reader decodes the photo whole, then it is scaled.
void BM_WholePictureThenScale(benchmark::State& state) {
    const QString& path = noisy_photo();
    const int w = int(state.range(0)), h = int(state.range(1));
    PeakMemory peak;
    for (auto _ : state) {
        auto source = read_picture(path, decoder_reduction(6000, 4000, w, h));
        auto scaled = source ? lanczos_scale(*source, w, h) : source;
        if (!scaled) {
            state.SkipWithError(qPrintable(scaled.error));
            break;
        }
        benchmark::DoNotOptimize(scaled->constBits());
    }
    state.counters["peak_MiB"] = peak.grown_mib();
}
BENCHMARK(BM_WholePictureThenScale)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return run_benchmarks_in_qt(argc, argv, [] { noisy_photo(); });
}
