// Downloading one game of 100 audio files of 1 MB from a local server that answers each file after
// 50 ms: the pool of 5 against one file at a time, and the resident memory the download adds (which
// must not grow with the file size, since every file is streamed to disk).
#include "online/drive_download.h"

#include <QDir>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// The listing server offers this many files; the 4 MiB case lists a quarter of them, 25.
constexpr int FILE_COUNT = 100;
constexpr int ANSWER_DELAY_MS = 50;

// A minimal HTTP/1.0 server on 127.0.0.1: the file listing, and each file's bytes after the delay.
class LocalDrive {
  public:
    // Port zero in addr lets the system pick a free loopback port, which getsockname then reads
    // back into port_. The serving thread starts last, because serve and answer read chunk_ and
    // file_bytes_.
    explicit LocalDrive(std::size_t file_bytes, int file_count)
        : file_bytes_(file_bytes), file_count_(file_count) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 64);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        chunk_.assign(65536, 'a');
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: stopping_ is set before shutdown wakes the blocked accept, so serve
    // returns and can be joined. The detached answer threads still use this object, so the
    // destructor waits until active_ drops to zero.
    ~LocalDrive() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        while (active_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

  private:
    // Each connection gets its own detached thread, so slow answers overlap and a pool of 5 can
    // gain over one file at a time; active_ counts these threads for the destructor.
    void serve() {
        while (!stopping_) {
            const int c = accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            ++active_;
            std::thread([this, c] {
                answer(c);
                close(c);
                --active_;
            }).detach();
        }
    }
    // Reads until the blank line that ends the headers. The request line alone picks the answer:
    // one holding alt=media gets a file, and any other request gets the listing.
    void answer(int c) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, static_cast<size_t>(n));
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        if (line.find("alt=media") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ANSWER_DELAY_MS));
            send_all(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                            std::to_string(file_bytes_) + "\r\n\r\n");
            // The file is sent in 64 KiB slices of chunk_, so a 1 MiB file takes 1048576 / 65536 =
            // 16 sends.
            for (std::size_t sent = 0; sent < file_bytes_;) {
                const std::size_t n = std::min(chunk_.size(), file_bytes_ - sent);
                if (!send_all(c, chunk_.substr(0, n)))
                    return;
                sent += n;
            }
            return;
        }
        // The ids f0 to f(count-1) and names "Track i.mp3" form the listing the download job
        // reads.
        std::string body = "{\"files\": [";
        for (int i = 0; i < file_count_; ++i)
            body += (i ? ", " : "") + std::string("{\"id\": \"f") + std::to_string(i) +
                    "\", \"name\": \"Track " + std::to_string(i) + ".mp3\", \"mimeType\": \"audio/mpeg\"}";
        body += "]}";
        send_all(c, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // send may write only part of the data, so the loop resends the rest. MSG_NOSIGNAL makes a
    // closed peer return an error instead of raising SIGPIPE.
    static bool send_all(int c, const std::string& data) {
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t n = send(c, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::size_t file_bytes_;
    int file_count_;
    int listener_ = -1;
    int port_ = 0;
    std::string chunk_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
};

// The second field of statm is resident pages, multiplied by the page size in KiB; for example,
// 4096-byte pages give 4 KiB each.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Samples the resident size while a download runs; reports the highest rise above the start.
class ResidentPeak {
  public:
    // The sampler thread writes peak_ every 2 ms while stop reads it, hence the atomics.
    ResidentPeak() : start_(resident_kib()), peak_(start_) {
        thread_ = std::thread([this] {
            while (!done_) {
                peak_ = std::max(peak_.load(), resident_kib());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // This must be called before destruction, since destroying a joinable std::thread calls
    // std::terminate. A rise below the start counts as 0.
    long stop() {
        done_ = true;
        thread_.join();
        return std::max(0L, peak_.load() - start_);
    }

  private:
    long start_;
    std::atomic<long> peak_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Args: pool size, file size in MiB, file count.
void BM_GameDownload(benchmark::State& state) {
    const int pool = static_cast<int>(state.range(0));
    const std::size_t file_bytes = static_cast<std::size_t>(state.range(1)) * 1024 * 1024;
    const int count = static_cast<int>(state.range(2));
    LocalDrive drive(file_bytes, count);
    QTemporaryDir dir;
    long peak_kib = 0;
    // Clearing the previous game's folder is left out of the timing.
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dir.filePath("game")).removeRecursively();
        state.ResumeTiming();
        ResidentPeak peak;
        GameDownloadJob job;
        job.access = DriveAccess{drive.base(), drive.base(), "ROOT", "KEY", {}};
        job.folder_id = "G";
        job.game_folder = dir.filePath("game");
        job.pool_size = pool;
        auto result = run_game_download(job, {});
        // Keeps the largest rise over all iterations.
        peak_kib = std::max(peak_kib, peak.stop());
        if (!result || result->files.size() != static_cast<std::size_t>(count))
            state.SkipWithError("download failed");
    }
    state.counters["files"] = count;
    state.counters["peak_rss_rise_KiB"] = static_cast<double>(peak_kib);
    // For example, 2 iterations × 100 files × 1 MiB gives 200 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count *
                            static_cast<int64_t>(file_bytes));
}
} // namespace

// The first two cases compare a pool of 5 with one at a time over 100 MiB. The 4 MiB × 25 and 16
// MiB × 8 cases keep the total close to that, so a rise in memory that follows the file size would
// show. Real time is used because the work runs on other threads.
BENCHMARK(BM_GameDownload)
    ->ArgNames({"pool", "MiB", "files"})
    ->Args({5, 1, FILE_COUNT})
    ->Args({1, 1, FILE_COUNT})
    ->Args({5, 4, FILE_COUNT / 4})
    ->Args({5, 16, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Google Benchmark's own main, with no Qt application object.
BENCHMARK_MAIN();
