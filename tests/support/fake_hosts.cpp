/*
 * Runs an httplib server, plain or TLS, on loopback at a port the system picks, with listening on
 * a background thread. Every request is logged as one line into a mutex-guarded list that the test
 * can read. start() must finish binding and see the server running before a constructor returns,
 * so a test can send requests at once. serve_bytes streams a response body in pieces of at most
 * 4096 bytes.
 */
#include "tests/support/fake_hosts.h"
#include <gtest/gtest.h>

FakeHost::FakeHost() : server_(std::make_unique<httplib::Server>()) {
    start();
}

FakeHost::FakeHost(const QString& cert_file, const QString& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.toLocal8Bit().constData(),
                                                   key_file.toLocal8Bit().constData())) {
    start();
}

void FakeHost::start() {
    EXPECT_TRUE(server_->is_valid());
    // The logger runs on server threads, hence the lock. httplib keeps params sorted by key, so
    // GET /files with q=a and key=b logs "GET /files?key=b&q=a".
    server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::string line = req.method + " " + req.path;
        char sep = '?';
        for (const auto& [k, v] : req.params) {
            line += sep + k + "=" + v;
            sep = '&';
        }
        std::lock_guard lock(mutex_);
        seen_.push_back(line);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Blocks until the listening thread is up, so the first request cannot arrive before it.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeHost::~FakeHost() {
    // The flag is set before stopping, so a handler inside stall_ms returns early and the join
    // does not wait out the stall.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

QString FakeHost::base() const {
    // The scheme follows from the server's dynamic type.
    const bool tls = dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr;
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(port_);
}

std::vector<std::string> FakeHost::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

int FakeHost::count_seen(const std::string& prefix) const {
    int n = 0;
    for (const auto& s : seen())
        n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

void FakeHost::stall_ms(int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void serve_bytes(httplib::Response& res, const QByteArray& body, bool with_length, const std::string& type) {
    auto data = std::make_shared<std::string>(body.toStdString());
    auto provider = [data](size_t offset, httplib::DataSink& sink) {
        if (offset >= data->size()) {
            sink.done();
            return true;
        }
        // A 10000-byte body goes out as 4096, 4096 and 1808 bytes, then done() ends the chunked
        // stream.
        const size_t n = std::min<size_t>(4096, data->size() - offset);
        return sink.write(data->data() + offset, n);
    };
    if (with_length) {
        res.set_content_provider(data->size(), type,
                                 [data](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // httplib calls this again with a higher offset until the
                                     // declared size has been written.
                                     return sink.write(data->data() + offset, std::min<size_t>(length, 4096));
                                 });
    } else {
        res.set_chunked_content_provider(
            type, [provider](size_t offset, httplib::DataSink& sink) { return provider(offset, sink); });
    }
}
