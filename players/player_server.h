#pragma once
// The players' server: the phone page and its live card over HTTP and a WebSocket, on its own
// thread (Boost.Beast on one io_context). Nothing here touches the console: the console hands in the
// cards and the show as plain data, and gets the claims through a function it gives (called on the
// server's thread; the console makes it with posting()). No request reaches a host control, and
// nothing from a request is written anywhere.
//
// What a phone says, one JSON text a message:      {"t": "hello", "code": "ABCDEFGHJK"}
//                                                    {"t": "claim"}
// What it is told (the whole state each time, so a phone that was away catches up from the show as
// it is now, never by replaying what it missed):     {"t": "unknown"}  (wrong, unknown or too many tries)
//   {"t": "card", "game": ..., "card": "12", "titles": [25], "pattern": ..., "playing": true,
//    "marked": [25 booleans], "answer": "..."}
#include "base/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One printed card a phone can open.
struct PhoneCard {
    std::string code; // the secret code (players/join_codes.h)
    std::string game;
    std::string number;
    std::vector<std::string> titles; // 25, row by row
};

// What the room has seen: the phones mark only revealed songs, never the one still playing unseen.
struct PhoneShow {
    std::string game;    // the game being played; cards of another game are shown unmarked
    std::string pattern; // as the Guest Screen names it
    std::vector<std::string> revealed;
};

// A BINGO! from a phone, for the console to check.
struct PhoneClaim {
    std::uint64_t id = 0;
    std::string game;
    std::string number;
};

struct ServerLimits {
    std::size_t header_bytes = 8 * 1024;
    std::size_t body_bytes = 1024;    // the page asks only with GET; anything larger is refused
    std::size_t message_bytes = 1024; // one WebSocket message from a phone
    int connections_per_address = 16;
    int connections_total = 1000;
    int requests_per_connection = 100;
    std::chrono::milliseconds request_time{10'000}; // a whole request must arrive within this
    std::chrono::milliseconds write_time{20'000};   // a phone that does not take what it is sent goes
    std::chrono::milliseconds idle_time{60'000};    // a WebSocket silent this long (pings included) goes
    int wrong_codes_per_window = 10;                // per address, before every code is refused
    std::chrono::milliseconds wrong_code_window{60'000};
    std::chrono::milliseconds claim_spacing{3'000}; // one claim a phone in this time
};

struct ServerStart {
    std::vector<std::string> addresses; // numeric; "0.0.0.0" listens on every address of the laptop
    std::uint16_t first_port = 8765;
    int ports_to_try = 10; // the next ports are tried when one is taken, then any free port
    ServerLimits limits;
    std::function<void(PhoneClaim)> on_claim; // called on the server's thread, in order of arrival
};

class PlayerServer {
  public:
    // Listening on the first port free on every address; the error says why none was.
    static Result<std::unique_ptr<PlayerServer>> start(ServerStart start);
    ~PlayerServer(); // closes every connection and joins the server's thread
    PlayerServer(const PlayerServer&) = delete;
    PlayerServer& operator=(const PlayerServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Phones with an open card right now. Any thread.
    int phones() const { return phones_->load(); }
    // Connections of any kind right now. Any thread.
    int connections() const { return connections_->load(); }

    // Any thread; each hands a copy to the server's thread, and every phone gets the new state.
    void set_cards(std::vector<PhoneCard> cards);
    void set_show(PhoneShow show);
    // The console's answer to a claim, shown on its phone.
    void answer_claim(std::uint64_t id, std::string answer);

    // Tests: every phone's connection is dropped, as when the Wi-Fi goes; the server goes on listening.
    void drop_phones_for_test();

  private:
    PlayerServer() = default;
    struct Running;
    std::unique_ptr<Running> running_;
    std::uint16_t port_ = 0;
    std::shared_ptr<std::atomic<int>> phones_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
};
