/*
 * Test clients for a server on the loopback address. RawClient drives a blocking TCP socket whose
 * sends and receives each time out after the wait given at construction, and http_get runs one
 * request on a fresh RawClient. PhoneClient speaks WebSocket on "/ws" through Boost.Beast with its
 * own io_context, which it runs only inside receive. A RawClient whose connect failed keeps fd_ at
 * -1, so connected() is false, send returns false and the receives return empty without blocking.
 */
#include "tests/players/server_client.h"

#include <arpa/inet.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net = boost::asio;
namespace beast = boost::beast;

RawClient::RawClient(std::uint16_t port, std::chrono::milliseconds wait) {
    // Writing to a socket the server has closed would otherwise raise SIGPIPE and end the whole
    // test process; ignoring it turns that into an error return, and send also passes
    // MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{};
    // The wait is split into whole seconds and microseconds, e.g. 1500 ms gives tv_sec 1 and
    // tv_usec 500000.
    tv.tv_sec = wait.count() / 1000;
    tv.tv_usec = (wait.count() % 1000) * 1000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the descriptor is closed and set to -1, so the destructor does not close it
    // twice.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    // send may write only part of the buffer, so the loop resends the rest; a timeout or closed
    // connection gives n <= 0 and ends it with false.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// Returns on close (0), on error or timeout (-1), so a silent server costs at most one `wait` per
// recv.
std::string RawClient::receive_all() {
    std::string got;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return got;
        got.append(chunk, std::size_t(n));
        // Stops past 1 MiB so a server that never stops sending cannot grow the string without
        // bound.
        if (got.size() > (1u << 20))
            return got;
    }
}

// Reads a byte at a time so nothing after the "\r\n" is taken from the socket; the line is also
// capped at 8192 bytes.
std::string RawClient::receive_line() {
    std::string line;
    char c;
    while (line.size() < 8192 && (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) &&
           ::recv(fd_, &c, 1, 0) == 1)
        line += c;
    return line;
}

bool RawClient::closed_by_server() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    // 0 is an orderly close and ECONNRESET a reset; a timeout gives -1 with another errno and
    // counts as still open.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string http_get(std::uint16_t port, const std::string& target) {
    RawClient client(port);
    client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return client.receive_all();
}

PhoneClient::PhoneClient(std::uint16_t port) : ws_(io_) {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().connect(
        net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (ec)
        return;
    // A failed connect returns early, leaving open_ false.
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
    open_ = !ec;
}

void PhoneClient::send(const std::string& text) {
    beast::error_code ec;
    // Frames go as text; a write error is ignored, and later reads show the result.
    ws_.text(true);
    ws_.write(net::buffer(text), ec);
}

std::optional<std::string> PhoneClient::receive(std::chrono::milliseconds wait) {
    beast::flat_buffer buffer;
    std::optional<std::string> got;
    bool done = false;
    // The handler captures buffer, got and done by reference, so it must have run or been
    // cancelled before this method returns.
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) {
        done = true;
        if (!ec)
            got = beast::buffers_to_string(buffer.data());
    });
    // restart is needed because an io_context that ran out of work stays stopped and run_for would
    // do nothing.
    io_.restart();
    io_.run_for(wait);
    if (!done) {
        // Given up: the read is cancelled by closing, so the phone is no use after this.
        beast::get_lowest_layer(ws_).close();
        io_.restart();
        io_.run_for(500ms);
        open_ = false;
    }
    return got;
}
