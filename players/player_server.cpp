/*
 * Starts the players' server and relays the console's calls to it. start builds the Core, finds a
 * port and starts the accepts before running the io_context on its own thread. Every later call
 * posts a copy of its data to that thread, so Core's state is touched there alone, and the
 * destructor posts the shutdown the same way before joining.
 */
#include "players/player_server.h"
#include "players/server_core.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <thread>

using namespace players_net;

struct PlayerServer::Running {
    net::io_context io{1};
    std::shared_ptr<Core> core;
    std::thread thread;
};

Result<std::unique_ptr<PlayerServer>> PlayerServer::start(ServerStart start) {
    using R = Result<std::unique_ptr<PlayerServer>>;
    std::unique_ptr<PlayerServer> server(new PlayerServer);
    auto running = std::make_unique<Running>();
    // The counters are shared with the Core, which stores into them on its thread, so phones() and
    // connections() can read them from any thread.
    running->core = std::make_shared<Core>(running->io, start.limits, std::move(start.on_claim),
                                           server->phones_, server->connections_);
    if (start.addresses.empty())
        return R::fail(QStringLiteral("No address to listen on."));
    // The fixed port first, so that printed links keep working from one night to the next; then the
    // next ones; then any port the system gives.
    QString why;
    std::optional<std::uint16_t> port;
    // With first_port 8765 and ports_to_try 10, passes 0 to 9 try 8765 to 8774 and the last pass
    // asks for port 0, any free port; the first error is the one reported.
    for (int i = 0; i <= start.ports_to_try && !port; ++i) {
        const bool any = i == start.ports_to_try;
        const auto candidate = static_cast<std::uint16_t>(any ? 0 : start.first_port + i);
        auto listening = running->core->listen(start.addresses, candidate);
        if (listening)
            port = *listening;
        else if (why.isEmpty())
            why = listening.error;
        // A first_port of 0 already asks for any port on the first pass, so there is nothing else
        // to try.
        if (!port && start.first_port == 0)
            break;
    }
    if (!port)
        return R::fail(QStringLiteral("The players' server could not listen: %1").arg(why));
    server->port_ = *port;
    running->core->accept_on_all();
    running->thread = std::thread([io = &running->io] {
        auto work = net::make_work_guard(*io);
        io->run();
    });
    server->running_ = std::move(running);
    return R::ok(std::move(server));
}

PlayerServer::~PlayerServer() {
    if (!running_)
        return;
    // Shut and stop run on the server's thread after anything posted before them; the join waits
    // for that thread to end.
    net::post(running_->io, [core = running_->core, io = &running_->io] {
        core->shut();
        io->stop();
    });
    running_->thread.join();
    running_->core.reset();
}

void PlayerServer::set_cards(std::vector<PhoneCard> cards) {
    net::post(running_->io, [core = running_->core, cards = std::move(cards)]() mutable {
        core->set_cards(std::move(cards));
    });
}

void PlayerServer::set_show(PhoneShow show) {
    net::post(running_->io,
              [core = running_->core, show = std::move(show)]() mutable { core->set_show(std::move(show)); });
}

void PlayerServer::drop_phones_for_test() {
    net::post(running_->io, [core = running_->core] { core->drop_phones(); });
}

void PlayerServer::answer_claim(std::uint64_t id, std::string answer) {
    net::post(running_->io, [core = running_->core, id, answer = std::move(answer)]() mutable {
        core->answer_claim(id, std::move(answer));
    });
}
