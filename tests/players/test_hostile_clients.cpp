// Clients that send too much, too slowly, nonsense, or too many connections: each is refused or let
// go within the limits, and the server goes on serving a phone all the while.
#include "tests/players/server_fixture.h"

#include <thread>

namespace {

// A 400 ms request time and four connections per address keep each case well under the two-second
// bound checked below.
ServerLimits short_limits() {
    ServerLimits limits;
    limits.request_time = 400ms;
    limits.connections_per_address = 4;
    return limits;
}

// The page still comes, quickly, while the hostile clients hold their connections.
void expect_still_serving(std::uint16_t port) {
    // The page must answer 200 OK within one second while hostile connections are held open.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(http_get(port, "/").rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

} // namespace

// Each case opens its own connection, then the server must answer or close within 2 s and still
// serve the page afterwards.
TEST_F(ServerOfOwnLimits, OversizedGarbageAndHalfRequestsAreRefusedOrLetGo) {
    start_server(short_limits());
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer_starts; // empty: closed without an answer
    };
    // A 64 KiB header line is expected to get 431.
    const std::string big_header =
        "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
    // The body declares 10485760 bytes, that is 10 MiB, and expects 413 before it all arrives.
    const std::string big_body =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n" + std::string(64 * 1024, 'b');
    // The hex chunk size 100000 declares 1048576 bytes, so the body length exceeds the limit
    // without a Content-Length.
    const std::string chunked_body =
        "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" +
        std::string(64 * 1024, 'c');
    // A fixed byte pattern, the same on every run, so a failure repeats.
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919) % 256);
    const std::vector<Case> cases{
        {"oversized header", big_header, "HTTP/1.1 431"},
        {"10 MB body", big_body, "HTTP/1.1 413"},
        {"chunked body past the limit", chunked_body, "HTTP/1.1 413"},
        {"garbage bytes", garbage, "HTTP/1.1 400"},
        {"half a request, then silence", "GET / HTTP/1.1\r\nHost: x\r\n", ""},
        {"silence", "", ""},
    };
    for (const Case& c : cases) {
        RawClient client(port());
        ASSERT_TRUE(client.connected()) << c.name;
        client.send(c.bytes);
        const auto started = std::chrono::steady_clock::now();
        // An empty answer_starts means the server must close after request_time without writing
        // anything.
        const std::string answer = client.receive_all(); // ends when the server closes
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name << ": held open";
        if (c.answer_starts.empty())
            EXPECT_EQ(answer, "") << c.name;
        else
            EXPECT_EQ(answer.rfind(c.answer_starts, 0), 0u) << c.name << "\n" << answer.substr(0, 200);
        expect_still_serving(port());
    }
}

TEST_F(ServerOfOwnLimits, ASlowlorisSendingAByteAtATimeIsLetGoWithinTheRequestTime) {
    start_server(short_limits());
    RawClient slow(port());
    // The request is 133 bytes and never ends its headers; at 20 ms a byte that is about 2.7 s,
    // well past the 400 ms request time.
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's');
    const auto started = std::chrono::steady_clock::now();
    bool cut_off = false;
    for (std::size_t i = 0; i < request.size() && !cut_off; ++i) {
        // Once the server has closed, a send fails and the loop stops early.
        cut_off = !slow.send(std::string(1, request[i]));
        std::this_thread::sleep_for(20ms);
        // Every tenth byte the page is fetched on another connection to show the slow one blocks
        // nothing.
        if (i % 10 == 0)
            expect_still_serving(port());
    }
    // Either a send failed or the next read sees the close.
    EXPECT_TRUE(cut_off || slow.closed_by_server());
    // The bound allows 2 s plus the 100 pauses of 20 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s + 100 * 20ms);
    // The count drops after the client sees the close, so it is polled for up to 1 s.
    for (int i = 0; i < 100 && server_->connections() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->connections(), 0) << "every connection of the slow client is gone";
}

// Four held connections fill the per-address limit; the fifth is closed by the server instead of
// admitted.
TEST_F(ServerOfOwnLimits, ConnectionsPerAddressAreLimitedAndFreedWhenClosed) {
    start_server(short_limits());
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::make_unique<RawClient>(port()));
    // Admitted connections are counted once the server has accepted them.
    for (int i = 0; i < 50 && server_->connections() < 4; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->connections(), 4);
    RawClient fifth(port());
    EXPECT_TRUE(fifth.closed_by_server());
    // Dropping one connection frees a slot once the server counts it gone, so a new request is
    // admitted.
    held.pop_back();
    for (int i = 0; i < 50 && server_->connections() > 3; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(http_get(port(), "/").rfind("HTTP/1.1 200 OK", 0), 0u);
}

// A 100 KiB hello must close only the sender's socket while the other phone keeps getting updates.
TEST_F(ServerOfOwnLimits, OversizedWebSocketMessagesCloseThatPhoneOnly) {
    start_server(short_limits());
    PhoneClient hostile(port()), phone(port());
    phone.hello(CODE_12);
    ASSERT_EQ(next_state(phone).value("t", ""), "card");
    hostile.send(R"({"t": "hello", "code": ")" + std::string(100 * 1024, 'A') + "\"}");
    EXPECT_FALSE(hostile.receive(1000ms));
    server_->set_show({"Rock Night", "SINGLE BINGO", {"Song 1"}});
    // Playing "Song 1" marks index 1 of CODE_12's card, and index 12 is the free space, giving 1s
    // at positions 1 and 12.
    EXPECT_EQ(marks_of(next_state(phone)), "0100000000001000000000000");
    // The server drops the hostile phone shortly after its oversized message, so the count is
    // polled for up to 0.5 s.
    for (int i = 0; i < 50 && server_->phones() > 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->phones(), 1);
}
