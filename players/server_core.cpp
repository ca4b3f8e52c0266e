/*
 * Keeps the players' server state that lives on its thread: acceptors, connection counts,
 * wrong-code tallies, cards, the show, open phones and waiting claims. accept admits each
 * connection against the limits and gives it to an HttpSession, along with a Slot that returns the
 * count when destroyed. A PhoneSession joins the phone list after its handshake and leaves it when
 * gone. set_show asks every phone to send again, and message_for makes each phone's whole message
 * from the current show.
 */
#include "players/server_core.h"
#include "players/join_codes.h"

#include <nlohmann/json.hpp>

namespace players_net {

namespace {
const std::string FREE_SPACE_TITLE = "FREE SPACE";
// Addresses remembered for wrong codes before the expired ones are forgotten.
constexpr std::size_t WRONG_CODE_ADDRESSES = 4096;
} // namespace

Slot::Slot(std::shared_ptr<Core> core, std::string address)
    : core_(std::move(core)), address_(std::move(address)) {}

// A moved-from Slot holds a null core, so only the last holder of an admitted connection gives its
// count back.
Slot::~Slot() {
    if (core_)
        core_->release(address_);
}

Core::Core(net::io_context& io, ServerLimits limits, std::function<void(PhoneClaim)> on_claim,
           std::shared_ptr<std::atomic<int>> phones, std::shared_ptr<std::atomic<int>> connections)
    : io_(io), limits_(limits), on_claim_(std::move(on_claim)), phones_count_(std::move(phones)),
      connections_count_(std::move(connections)), accept_pause_(io) {}

// Every address must be bound on the same port; the acceptors replace the old ones only when all
// have opened, and partly opened ones close as `opened` goes.
Result<std::uint16_t> Core::listen(const std::vector<std::string>& addresses, std::uint16_t port) {
    std::vector<std::unique_ptr<tcp::acceptor>> opened;
    for (const std::string& text : addresses) {
        beast::error_code ec;
        const auto address = net::ip::make_address(text, ec);
        if (ec)
            return Result<std::uint16_t>::fail(
                QStringLiteral("%1 is not an address.").arg(QString::fromStdString(text)));
        auto acceptor = std::make_unique<tcp::acceptor>(io_);
        const tcp::endpoint at(address, port);
        acceptor->open(at.protocol(), ec);
        if (!ec)
            acceptor->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(at, ec);
        if (!ec)
            acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            return Result<std::uint16_t>::fail(
                QStringLiteral("Port %1 on %2: %3")
                    .arg(port)
                    .arg(QString::fromStdString(text), QString::fromStdString(ec.message())));
        // Asked for port 0, the first address gets a port from the system, say 50123, and each
        // later address is then bound to 50123 too.
        port = acceptor->local_endpoint().port(); // the port the system chose when asked for any
        opened.push_back(std::move(acceptor));
    }
    acceptors_ = std::move(opened);
    return Result<std::uint16_t>::ok(port);
}

void Core::accept_on_all() {
    for (auto& acceptor : acceptors_)
        accept(*acceptor);
}

void Core::accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(
        [this, self = shared_from_this(), &acceptor](beast::error_code ec, tcp::socket socket) {
            // After shut the closed acceptors finish with an error; returning here ends the accept
            // loop.
            if (shut_)
                return;
            if (ec) {
                // Out of descriptors or a similar passing trouble: wait a little rather than spin.
                accept_pause_.expires_after(std::chrono::milliseconds(100));
                accept_pause_.async_wait([this, self, &acceptor](beast::error_code) {
                    if (!shut_)
                        accept(acceptor);
                });
                return;
            }
            beast::error_code peer_ec;
            const auto peer = socket.remote_endpoint(peer_ec);
            const std::string address = peer_ec ? std::string() : peer.address().to_string();
            if (!peer_ec && admit(address))
                std::make_shared<HttpSession>(std::move(socket), Slot(self, address), self)->start();
            // A connection over the limits is closed as `socket` goes.
            accept(acceptor);
        });
}

void Core::shut() {
    shut_ = true;
    accept_pause_.cancel();
    for (auto& acceptor : acceptors_) {
        beast::error_code ec;
        acceptor->close(ec);
    }
    drop_phones();
}

void Core::drop_phones() {
    // Closing a phone takes it out of the list: the list is copied first.
    std::vector<std::weak_ptr<PhoneSession>> open;
    for (auto& [raw, weak] : phones_)
        open.push_back(weak);
    for (auto& weak : open)
        if (auto phone = weak.lock())
            phone->close();
}

bool Core::admit(const std::string& address) {
    // operator[] makes a zero entry for a new address, erased again when refused, so refused
    // addresses leave nothing behind. With 16 per address, the seventeenth connection is refused
    // and the entry stays at 16.
    int& mine = per_address_[address];
    if (mine >= limits_.connections_per_address || total_ >= limits_.connections_total) {
        if (mine == 0)
            per_address_.erase(address);
        return false;
    }
    ++mine;
    ++total_;
    connections_count_->store(total_);
    return true;
}

void Core::release(const std::string& address) {
    const auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second <= 0)
        per_address_.erase(it);
    --total_;
    connections_count_->store(total_);
}

void Core::add_phone(const std::shared_ptr<PhoneSession>& phone) {
    phones_[phone.get()] = phone;
    phones_count_->store(int(phones_.size()));
}

void Core::remove_phone(PhoneSession* phone) {
    phones_.erase(phone);
    phones_count_->store(int(phones_.size()));
}

std::shared_ptr<const PhoneCard> Core::open(std::string_view code, const std::string& address) {
    const Clock::time_point now = Clock::now();
    // Only when the table is full are expired tallies dropped; if it is still full, every tally is
    // forgotten, including those still counting.
    if (wrong_codes_.size() >= WRONG_CODE_ADDRESSES)
        std::erase_if(wrong_codes_, [&](const auto& entry) {
            return now - entry.second.since > limits_.wrong_code_window;
        });
    if (wrong_codes_.size() >= WRONG_CODE_ADDRESSES)
        wrong_codes_.clear();
    WrongCodes& wrong = wrong_codes_[address];
    // The window is fixed, not sliding: it counts from `since` and starts afresh once it has
    // passed.
    if (now - wrong.since > limits_.wrong_code_window)
        wrong = WrongCodes{now, 0};
    // Every card is compared, without stopping at a match, so the time tells nothing either.
    std::shared_ptr<const PhoneCard> found;
    for (const auto& card : cards_)
        if (same_join_code(card->code, code))
            found = card;
    // Checked after the comparison, so the time is the same either way. With 10 a window, after
    // ten wrong codes even the right one returns null until the window ends.
    if (wrong.count >= limits_.wrong_codes_per_window)
        return nullptr;
    if (!found)
        ++wrong.count;
    return found;
}

std::string Core::message_for(const PhoneCard* card, const std::string& answer) const {
    if (!card)
        return R"({"t": "unknown"})";
    const bool playing = card->game == show_.game;
    nlohmann::json marked = nlohmann::json::array();
    for (const std::string& title : card->titles)
        marked.push_back(title == FREE_SPACE_TITLE || (playing && revealed_.count(title) > 0));
    const nlohmann::json message = {{"t", "card"},
                                    {"game", card->game},
                                    {"card", card->number},
                                    {"titles", card->titles},
                                    {"pattern", show_.pattern},
                                    {"playing", playing},
                                    {"marked", marked},
                                    {"answer", answer}};
    // Titles that are not valid UTF-8 are sent with the bad bytes replaced, never refused.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint64_t Core::claim(const std::shared_ptr<PhoneSession>& phone, const PhoneCard& card) {
    const std::uint64_t id = next_claim_++;
    claims_[id] = phone;
    // The answers the console has not given yet are few; a bound keeps a console that never answers
    // from growing this without end.
    while (claims_.size() > 4096)
        claims_.erase(claims_.begin());
    if (on_claim_)
        on_claim_(PhoneClaim{id, card.game, card.number});
    return id;
}

void Core::set_cards(std::vector<PhoneCard> cards) {
    // Phones already holding a card keep their own shared pointer to it, so replacing the list
    // does not take their cards away; new codes are matched against the new list only.
    cards_.clear();
    cards_.reserve(cards.size());
    for (PhoneCard& card : cards)
        cards_.push_back(std::make_shared<const PhoneCard>(std::move(card)));
}

void Core::set_show(PhoneShow show) {
    show_ = std::move(show);
    revealed_ = std::unordered_set<std::string>(show_.revealed.begin(), show_.revealed.end());
    notify_all();
}

void Core::answer_claim(std::uint64_t id, std::string answer) {
    const auto it = claims_.find(id);
    // An unknown id, or one dropped by the bound on waiting claims, is ignored.
    if (it == claims_.end())
        return;
    if (auto phone = it->second.lock())
        phone->set_answer(std::move(answer));
    // Erased whether or not the phone is still there, so each id is answered once.
    claims_.erase(it);
}

void Core::notify_all() {
    for (auto& [raw, weak] : phones_)
        if (auto phone = weak.lock())
            phone->notify();
}

} // namespace players_net
