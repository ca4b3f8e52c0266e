#pragma once
// Inside the players' server: the state that lives on its thread and the two kinds of connection.
// Everything here runs on the server's one io_context thread, so none of it is locked.
#include "players/player_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace players_net {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

class Core;
class PhoneSession;

// One admitted connection: counted against its address and the total while it lives.
class Slot {
  public:
    Slot(std::shared_ptr<Core> core, std::string address);
    ~Slot();
    Slot(Slot&& other) noexcept = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    const std::string& address() const { return address_; }

  private:
    std::shared_ptr<Core> core_;
    std::string address_;
};

class Core : public std::enable_shared_from_this<Core> {
  public:
    Core(net::io_context& io, ServerLimits limits, std::function<void(PhoneClaim)> on_claim,
         std::shared_ptr<std::atomic<int>> phones, std::shared_ptr<std::atomic<int>> connections);

    net::io_context& io() { return io_; }
    const ServerLimits& limits() const { return limits_; }

    // Listening: the acceptors are opened before the thread starts.
    Result<std::uint16_t> listen(const std::vector<std::string>& addresses, std::uint16_t port);
    void accept_on_all();
    // Closes the acceptors and every connection.
    void shut();
    // Closes every phone's connection.
    void drop_phones();

    // ---- connections ----
    bool admit(const std::string& address);
    void release(const std::string& address);

    // ---- phones ----
    void add_phone(const std::shared_ptr<PhoneSession>& phone);
    void remove_phone(PhoneSession* phone);
    // The card of `code` for a phone at `address`: null for a wrong code, and for every code once that
    // address has tried too many wrong ones, so both are answered alike. Compared in constant time.
    std::shared_ptr<const PhoneCard> open(std::string_view code, const std::string& address);
    // What a phone with `card` (null: none open) is told now.
    std::string message_for(const PhoneCard* card, const std::string& answer) const;
    // A phone's BINGO!: its id for the console's answer.
    std::uint64_t claim(const std::shared_ptr<PhoneSession>& phone, const PhoneCard& card);

    // ---- from the console ----
    void set_cards(std::vector<PhoneCard> cards);
    void set_show(PhoneShow show);
    void answer_claim(std::uint64_t id, std::string answer);

  private:
    void accept(tcp::acceptor& acceptor);
    void notify_all();

    net::io_context& io_;
    ServerLimits limits_;
    std::function<void(PhoneClaim)> on_claim_;
    std::shared_ptr<std::atomic<int>> phones_count_, connections_count_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    net::steady_timer accept_pause_;
    bool shut_ = false;

    std::unordered_map<std::string, int> per_address_;
    int total_ = 0;
    struct WrongCodes {
        Clock::time_point since;
        int count = 0;
    };
    std::unordered_map<std::string, WrongCodes> wrong_codes_;

    std::vector<std::shared_ptr<const PhoneCard>> cards_;
    PhoneShow show_;
    std::unordered_set<std::string> revealed_;
    std::unordered_map<PhoneSession*, std::weak_ptr<PhoneSession>> phones_;
    std::map<std::uint64_t, std::weak_ptr<PhoneSession>> claims_;
    std::uint64_t next_claim_ = 1;
};

// A plain HTTP connection: the page, its script and styles; an upgrade to /ws becomes a PhoneSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket socket, Slot slot, std::shared_ptr<Core> core);
    void start() { read(); }

  private:
    void read();
    void on_read(beast::error_code ec);
    void reply(http::response<http::string_body> response, bool keep_alive);
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    Slot slot_;
    std::shared_ptr<Core> core_;
    int requests_ = 0;
};

// A phone's live card over a WebSocket. It keeps no queue: when the show changes while a message is
// still going out, the next message is made from the state as it is once that one has gone.
class PhoneSession : public std::enable_shared_from_this<PhoneSession> {
  public:
    PhoneSession(beast::tcp_stream stream, Slot slot, std::shared_ptr<Core> core);
    void start(http::request<http::string_body> request);
    // Something the phone shows has changed.
    void notify();
    void set_answer(std::string answer);
    void close();

  private:
    void read();
    void on_read(beast::error_code ec);
    void handle(const std::string& text);
    void flush();
    void gone();

    websocket::stream<beast::tcp_stream> ws_;
    http::request<http::string_body> upgrade_;
    beast::flat_buffer in_;
    std::string out_;
    Slot slot_;
    std::shared_ptr<Core> core_;
    net::steady_timer write_guard_;
    std::shared_ptr<const PhoneCard> card_;
    std::string answer_;
    Clock::time_point last_claim_{};
    bool open_ = false, writing_ = false, dirty_ = false, told_unknown_ = false;
};

// Tells a browser what it may load: only this server's own page, script and styles.
http::response<http::string_body> page_response(const http::request<http::string_body>& request);
http::response<http::string_body> refusal(http::status status, unsigned version);

} // namespace players_net
