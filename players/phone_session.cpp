#include "players/join_codes.h"
#include "players/server_core.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <nlohmann/json.hpp>

namespace players_net {

namespace {
// What a phone is told at once when it claims; the console's answer follows.
const std::string CLAIM_SENT = "BINGO! sent to the host…";
const std::string CLAIM_TOO_SOON = "Your BINGO! is already with the host.";
} // namespace

PhoneSession::PhoneSession(beast::tcp_stream stream, Slot slot, std::shared_ptr<Core> core)
    : ws_(std::move(stream)), in_(core->limits().message_bytes + 64), slot_(std::move(slot)),
      core_(std::move(core)), write_guard_(core_->io()) {}

void PhoneSession::start(http::request<http::string_body> request) {
    const ServerLimits& limits = core_->limits();
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = limits.request_time;
    timeout.idle_timeout = limits.idle_time;
    timeout.keep_alive_pings = true; // a phone that answers no ping within the idle time goes
    ws_.set_option(timeout);
    ws_.read_message_max(limits.message_bytes);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "QEL Players"); }));
    // Kept until the handshake is done: the answer is made from it.
    upgrade_ = std::move(request);
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) {
        self->upgrade_ = {}; // its headers are not kept for the phone's whole stay
        if (ec)
            return;
        self->open_ = true;
        self->core_->add_phone(self);
        self->read();
    });
}

void PhoneSession::read() {
    ws_.async_read(in_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void PhoneSession::on_read(beast::error_code ec) {
    if (ec)
        return gone();
    const std::string text = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (!ws_.got_text())
        return close();
    handle(text);
    read();
}

void PhoneSession::handle(const std::string& text) {
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("t") || !message["t"].is_string())
        return; // not ours: ignored, as is anything this page never sends
    const std::string kind = message["t"].get<std::string>();
    if (kind == "hello" && message.contains("code") && message["code"].is_string()) {
        card_ = core_->open(normalise_join_code(message["code"].get<std::string>()), slot_.address());
        answer_.clear();
        told_unknown_ = !card_;
        notify();
    } else if (kind == "claim" && card_) {
        const Clock::time_point now = Clock::now();
        if (now - last_claim_ < core_->limits().claim_spacing) {
            answer_ = CLAIM_TOO_SOON;
        } else {
            last_claim_ = now;
            answer_ = CLAIM_SENT;
            core_->claim(shared_from_this(), *card_);
        }
        notify();
    }
}

void PhoneSession::notify() {
    if (!open_ || (!card_ && !told_unknown_))
        return;
    dirty_ = true;
    if (!writing_)
        flush();
}

void PhoneSession::set_answer(std::string answer) {
    answer_ = std::move(answer);
    notify();
}

void PhoneSession::flush() {
    if (!dirty_ || !open_)
        return;
    dirty_ = false;
    writing_ = true;
    out_ = core_->message_for(card_.get(), answer_);
    // A phone that takes nothing (asleep with the socket still open, or hostile) is let go rather
    // than kept with a message half sent.
    write_guard_.expires_after(core_->limits().write_time);
    write_guard_.async_wait([weak = weak_from_this()](beast::error_code ec) {
        if (ec)
            return;
        if (auto self = weak.lock())
            self->close();
    });
    ws_.async_write(net::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        self->write_guard_.cancel();
        if (ec)
            return self->gone();
        self->flush();
    });
}

void PhoneSession::close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
    gone();
}

void PhoneSession::gone() {
    if (!open_)
        return;
    open_ = false;
    core_->remove_phone(this);
}

} // namespace players_net
