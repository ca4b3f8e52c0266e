#pragma once
// Clients of the players' server for the tests: a plain socket that sends any bytes, and a phone
// speaking the page's WebSocket messages. Every wait is bounded.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

using namespace std::chrono_literals;

// A TCP connection to 127.0.0.1:port with blocking calls that give up after `wait`.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port, std::chrono::milliseconds wait = 3000ms);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connected() const { return fd_ >= 0; }
    // False when the server has closed the connection (or reset it).
    bool send(const std::string& bytes);
    // What arrives until the server closes, or `wait` passes.
    std::string receive_all();
    // The next line, up to and with its "\r\n"; less when the server closes or `wait` passes.
    std::string receive_line();
    // True when the server has closed the connection: a read ends at once with nothing.
    bool closed_by_server();

  private:
    int fd_ = -1;
};

// One HTTP/1.1 request and its whole answer on a fresh connection.
std::string http_get(std::uint16_t port, const std::string& target);

// A phone: the page's WebSocket.
class PhoneClient {
  public:
    explicit PhoneClient(std::uint16_t port);
    bool open() const { return open_; }
    void send(const std::string& text);
    // The next message, or none within `wait`.
    std::optional<std::string> receive(std::chrono::milliseconds wait = 3000ms);
    void hello(const std::string& code) { send(R"({"t": "hello", "code": ")" + code + R"("})"); }

  private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    bool open_ = false;
};
