#pragma once
// A players' server on 127.0.0.1 with two cards of "Rock Night" and one of another game, and the
// claims it passes on, collected as they arrive.
#include "players/player_server.h"
#include "tests/players/server_client.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

inline const std::string CODE_12 = "ABCDEFGHJK";
inline const std::string CODE_7 = "23456789AB";
inline const std::string CODE_OTHER = "ZZZZZZZZZZ";
inline const std::string HOSTILE_TITLE = "<img src=x onerror=alert(1)>";

inline std::vector<std::string> titles_of(const std::string& prefix) {
    std::vector<std::string> titles;
    for (int i = 0; i < 25; ++i)
        titles.push_back(i == 12 ? "FREE SPACE" : prefix + " " + std::to_string(i));
    return titles;
}

class ServerFixture : public ::testing::Test {
  protected:
    void start_server(ServerLimits limits = {}) {
        ServerStart start;
        start.addresses = {"127.0.0.1"};
        start.first_port = 0;
        start.limits = limits;
        start.on_claim = [this](PhoneClaim claim) {
            std::lock_guard<std::mutex> held(lock_);
            claims_.push_back(std::move(claim));
            arrived_.notify_all();
        };
        auto started = PlayerServer::start(std::move(start));
        ASSERT_TRUE(started) << started.error.toStdString();
        server_ = std::move(*started);
        std::vector<std::string> twelve = titles_of("Song");
        twelve[0] = HOSTILE_TITLE;
        server_->set_cards({{CODE_12, "Rock Night", "12", twelve},
                            {CODE_7, "Rock Night", "7", titles_of("Tune")},
                            {CODE_OTHER, "Pop Night", "12", titles_of("Pop")}});
        server_->set_show({"Rock Night", "SINGLE BINGO", {}});
    }
    void SetUp() override { start_server(); }

    std::uint16_t port() const { return server_->port(); }

    // The claims that have arrived once `count` have, or after `wait`.
    std::vector<PhoneClaim> claims(std::size_t count, std::chrono::milliseconds wait = 3000ms) {
        std::unique_lock<std::mutex> held(lock_);
        arrived_.wait_for(held, wait, [&] { return claims_.size() >= count; });
        return claims_;
    }

    std::unique_ptr<PlayerServer> server_;

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<PhoneClaim> claims_;
};

// The same server started by the test itself, with the limits it sets.
class ServerOfOwnLimits : public ServerFixture {
  protected:
    void SetUp() override {}
};

// The next message a phone gets, as JSON (null when none came).
inline nlohmann::json next_state(PhoneClient& phone, std::chrono::milliseconds wait = 3000ms) {
    const auto text = phone.receive(wait);
    const nlohmann::json state = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    return state.is_object() ? state : nlohmann::json::object();
}

// The marks of a card message as a string of 0 and 1.
inline std::string marks_of(const nlohmann::json& state) {
    std::string marks;
    if (state.contains("marked"))
        for (const auto& m : state["marked"])
            marks += m.get<bool>() ? '1' : '0';
    return marks;
}
