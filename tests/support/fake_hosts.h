#pragma once
// A real HTTP server on 127.0.0.1 for the online tests; each test registers the answers it needs.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FakeHost {
  public:
    // Plain HTTP, or HTTPS with the given certificate and key files.
    FakeHost();
    FakeHost(const QString& cert_file, const QString& key_file);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    httplib::Server& server() { return *server_; }
    int port() const { return port_; }
    QString base() const;
    // Every request seen, as "METHOD path?decoded-params" in arrival order.
    std::vector<std::string> seen() const;
    int count_seen(const std::string& prefix) const;
    // Sleeps in small steps; returns early once the host is stopping.
    void stall_ms(int ms) const;

  private:
    void start();
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
    std::atomic<bool> stopping_{false};
};

// Serves `body` in pieces with the given Content-Length header, or chunked without one.
void serve_bytes(httplib::Response& res, const QByteArray& body, bool with_length,
                 const std::string& type = "application/octet-stream");
