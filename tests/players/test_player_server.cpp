// The players' server as a phone sees it: the page and its headers, a card opened by its code and
// nothing else, marks after a reveal only, claims and their answers, and wrong codes rate-limited.
#include "players/web_files.h"
#include "tests/players/server_fixture.h"

#include <thread>

using PlayerServerTest = ServerFixture;

TEST_F(PlayerServerTest, ServesThePageItsScriptAndStylesWithAStrictPolicy) {
    struct Case {
        std::string target;
        std::string status;
        std::string type;
    };
    const std::vector<Case> cases{
        {"/", "200 OK", "text/html"},
        {"/c/" + CODE_12, "200 OK", "text/html"},
        {"/c/12", "200 OK", "text/html"},
        {"/app.js", "200 OK", "text/javascript"},
        {"/style.css", "200 OK", "text/css"},
        {"/favicon.ico", "204 No Content", "text/plain"},
        {"/../../etc/passwd", "404 Not Found", "text/plain"},
        {"/ws", "404 Not Found", "text/plain"},
    };
    for (const Case& c : cases) {
        const std::string answer = http_get(port(), c.target);
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + c.status + "\r\n", 0), 0u) << c.target << "\n" << answer;
        EXPECT_NE(answer.find("Content-Type: " + c.type), std::string::npos) << c.target;
        EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'; script-src 'self';"),
                  std::string::npos)
            << c.target;
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << c.target;
    }
    // A right code, a wrong one and a card number get the very same page: the link tells nothing.
    const auto body = [](const std::string& answer) { return answer.substr(answer.find("\r\n\r\n")); };
    EXPECT_EQ(body(http_get(port(), "/c/" + CODE_12)), body(http_get(port(), "/c/ZZZZZZZZZY")));
    EXPECT_EQ(body(http_get(port(), "/c/" + CODE_12)), body(http_get(port(), "/c/12")));

    RawClient post(port());
    post.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    EXPECT_EQ(post.receive_all().rfind("HTTP/1.1 405", 0), 0u);
}

TEST_F(PlayerServerTest, PageScriptAndStylesTogetherAreUnder100KBAndLoadNothingFromOutside) {
    std::size_t total = 0;
    for (const WebFile* f = web_files_begin(); f != web_files_end(); ++f) {
        total += f->bytes.size();
        EXPECT_EQ(f->bytes.find("http://"), std::string_view::npos) << f->name;
        EXPECT_EQ(f->bytes.find("https://"), std::string_view::npos) << f->name;
        EXPECT_EQ(f->bytes.find("innerHTML"), std::string_view::npos) << f->name;
    }
    EXPECT_LT(total, 100u * 1024u);
    EXPECT_NE(find_web_file("index.html"), nullptr);
}

TEST_F(PlayerServerTest, OnlyTheSecretCodeOpensACard) {
    struct Case {
        std::string sent;
        bool opens;
    };
    const std::vector<Case> cases{{CODE_12, true},
                                  {"abcde-fghjk", true},
                                  {"12", false},
                                  {"", false},
                                  {"ABCDEFGHJM", false},
                                  {std::string(500, 'A'), false},
                                  {"ABCDEFGHJK\\u0000", false}};
    for (const Case& c : cases) {
        PhoneClient phone(port());
        ASSERT_TRUE(phone.open());
        phone.hello(c.sent);
        const nlohmann::json state = next_state(phone);
        EXPECT_EQ(state.value("t", ""), c.opens ? "card" : "unknown") << c.sent.substr(0, 40);
    }
}

TEST_F(PlayerServerTest, TheCardCarriesItsTitlesAsTextAndMarksOnlyRevealedSongs) {
    PhoneClient phone(port());
    phone.hello(CODE_12);
    nlohmann::json state = next_state(phone);
    ASSERT_EQ(state.value("t", ""), "card");
    EXPECT_EQ(state["card"], "12");
    EXPECT_EQ(state["game"], "Rock Night");
    EXPECT_EQ(state["pattern"], "SINGLE BINGO");
    ASSERT_EQ(state["titles"].size(), 25u);
    EXPECT_EQ(state["titles"][0], HOSTILE_TITLE);            // exactly the title; the page puts it in as text
    EXPECT_EQ(marks_of(state), "0000000000001000000000000"); // the free space alone

    // The song playing but not yet revealed is not sent; once revealed, its square is marked.
    server_->set_show({"Rock Night", "SINGLE BINGO", {"Song 3"}});
    state = next_state(phone);
    EXPECT_EQ(marks_of(state), "0001000000001000000000000");
    server_->set_show({"Rock Night", "DOUBLE BINGO", {"Song 3", HOSTILE_TITLE, "Tune 4"}});
    state = next_state(phone);
    EXPECT_EQ(marks_of(state), "1001000000001000000000000");
    EXPECT_EQ(state["pattern"], "DOUBLE BINGO");

    // A card of another game is never marked by this game's songs.
    PhoneClient other(port());
    other.hello(CODE_OTHER);
    state = next_state(other);
    EXPECT_EQ(state["playing"], false);
    EXPECT_EQ(marks_of(state), "0000000000001000000000000");
}

TEST_F(PlayerServerTest, APhoneThatComesBackGetsTheShowAsItIsNow) {
    {
        PhoneClient phone(port());
        phone.hello(CODE_7);
        ASSERT_EQ(next_state(phone).value("t", ""), "card");
    }
    // Away while three songs are revealed one by one: back, it gets one state with all three.
    server_->set_show({"Rock Night", "SINGLE BINGO", {"Tune 0"}});
    server_->set_show({"Rock Night", "SINGLE BINGO", {"Tune 0", "Tune 1"}});
    server_->set_show({"Rock Night", "SINGLE BINGO", {"Tune 0", "Tune 1", "Tune 2"}});
    PhoneClient phone(port());
    phone.hello(CODE_7);
    EXPECT_EQ(marks_of(next_state(phone)), "1110000000001000000000000");
    EXPECT_FALSE(phone.receive(300ms)) << "nothing replayed after the state";
}

TEST_F(PlayerServerTest, ClaimsReachTheConsoleInOrderAndTheAnswerReachesThePhone) {
    PhoneClient twelve(port()), seven(port());
    twelve.hello(CODE_12);
    seven.hello(CODE_7);
    next_state(twelve);
    next_state(seven);
    twelve.send(R"({"t": "claim"})");
    EXPECT_EQ(next_state(twelve)["answer"], "BINGO! sent to the host…");
    seven.send(R"({"t": "claim"})");
    next_state(seven);
    const std::vector<PhoneClaim> arrived = claims(2);
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0].number, "12");
    EXPECT_EQ(arrived[0].game, "Rock Night");
    EXPECT_EQ(arrived[1].number, "7");
    server_->answer_claim(arrived[1].id, "not yet");
    EXPECT_EQ(next_state(seven)["answer"], "not yet");
    // Claiming again at once is not passed on twice.
    seven.send(R"({"t": "claim"})");
    EXPECT_EQ(next_state(seven)["answer"], "Your BINGO! is already with the host.");
    EXPECT_EQ(claims(3, 300ms).size(), 2u);
}

TEST_F(PlayerServerTest, MessagesAPhonePageNeverSendsAreIgnored) {
    PhoneClient phone(port());
    for (const char* junk : {"not json", "[]", R"({"t": 5})", R"({"t": "claim"})", R"({"t": "hello"})",
                             R"({"t": "shutdown"})", R"({"t": "hello", "code": 12})"})
        phone.send(junk);
    EXPECT_FALSE(phone.receive(300ms)) << "no card open, nothing to say";
    EXPECT_TRUE(claims(1, 100ms).empty());
    PhoneClient again(port());
    again.hello(CODE_12);
    EXPECT_EQ(next_state(again).value("t", ""), "card");
}

TEST_F(ServerOfOwnLimits, WrongCodesAreRateLimitedAndAnsweredLikeUnknownOnes) {
    ServerLimits limits;
    limits.wrong_codes_per_window = 3;
    start_server(limits);
    PhoneClient phone(port());
    std::vector<std::string> answers;
    for (const char* wrong : {"ABCDEFGHJM", "ABCDEFGHJN", "12"}) {
        phone.hello(wrong);
        answers.push_back(phone.receive().value_or("none"));
    }
    // Past the limit even the right code is refused, in the very same words.
    phone.hello(CODE_12);
    answers.push_back(phone.receive().value_or("none"));
    for (const std::string& answer : answers)
        EXPECT_EQ(answer, answers.front());
    EXPECT_EQ(answers.front(), R"({"t": "unknown"})");
    // Another phone on the same address is held to the same count.
    PhoneClient another(port());
    another.hello(CODE_12);
    EXPECT_EQ(another.receive().value_or("none"), answers.front());
}

TEST_F(PlayerServerTest, APageOfAnotherSiteCannotOpenAPhoneConnection) {
    struct Case {
        std::string origin;
        std::string status;
    };
    const std::string own = "http://127.0.0.1:" + std::to_string(port());
    for (const Case& c : std::vector<Case>{
             {own, "101"}, {"http://evil.example", "403"}, {"null", "403"}, {own + ".evil.example", "403"}}) {
        RawClient client(port());
        client.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
                    c.origin + "\r\n\r\n");
        // The status line is enough: a refused upgrade is closed, an accepted one stays open.
        EXPECT_EQ(client.receive_line().substr(0, 12), "HTTP/1.1 " + c.status) << c.origin;
    }
}

TEST_F(PlayerServerTest, ATakenPortGivesTheNextOne) {
    ServerStart second;
    second.addresses = {"127.0.0.1"};
    second.first_port = port();
    auto started = PlayerServer::start(std::move(second));
    ASSERT_TRUE(started) << started.error.toStdString();
    EXPECT_NE((*started)->port(), port());
    EXPECT_EQ(http_get((*started)->port(), "/").rfind("HTTP/1.1 200 OK", 0), 0u);
}
