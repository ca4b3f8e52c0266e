#include "players/server_core.h"
#include "players/web_files.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace players_net {

namespace {

// Only this server's own files, no inline script or style, no frames, no forms sent anywhere.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void set_common_headers(http::response<http::string_body>& response) {
    response.set(http::field::server, "QEL Players");
    response.set("Content-Security-Policy", CONTENT_SECURITY_POLICY);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-store");
}

// The file a path asks for: the page for "/" and for every card link "/c/...", whatever follows, so
// the page a link opens tells nothing about whether its code is right.
const WebFile* file_for(std::string_view target) {
    if (const auto query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (target == "/" || target.rfind("/c/", 0) == 0)
        return find_web_file("index.html");
    if (target == "/app.js" || target == "/style.css")
        return find_web_file(target.substr(1));
    return nullptr;
}

// A page of another site open on the phone may not talk to this server in the phone's name: a
// browser names the page's site in Origin, and only this server's own page is let in.
bool same_origin(const http::request<http::string_body>& request) {
    const auto origin = request.find(http::field::origin);
    if (origin == request.end())
        return true; // not a browser page (the tests' phones, other clients): the code still decides
    const auto host = request.find(http::field::host);
    if (host == request.end())
        return false;
    const std::string expected = "http://" + std::string(host->value());
    return std::string(origin->value()) == expected;
}

} // namespace

http::response<http::string_body> refusal(http::status status, unsigned version) {
    http::response<http::string_body> response{status, version};
    set_common_headers(response);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (status != http::status::no_content)
        response.body() = std::string(http::obsolete_reason(status)) + "\n";
    return response;
}

http::response<http::string_body> page_response(const http::request<http::string_body>& request) {
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return refusal(http::status::method_not_allowed, request.version());
    if (request.target() == "/favicon.ico") // browsers ask for it; there is none, and nothing is wrong
        return refusal(http::status::no_content, request.version());
    const WebFile* file = file_for(std::string_view(request.target().data(), request.target().size()));
    if (!file)
        return refusal(http::status::not_found, request.version());
    http::response<http::string_body> response{http::status::ok, request.version()};
    set_common_headers(response);
    response.set(http::field::content_type, beast::string_view(file->type.data(), file->type.size()));
    if (request.method() == http::verb::get)
        response.body() = std::string(file->bytes);
    response.content_length(file->bytes.size());
    return response;
}

HttpSession::HttpSession(tcp::socket socket, Slot slot, std::shared_ptr<Core> core)
    : stream_(std::move(socket)), buffer_(core->limits().header_bytes + core->limits().body_bytes + 1024),
      slot_(std::move(slot)), core_(std::move(core)) {}

void HttpSession::read() {
    const ServerLimits& limits = core_->limits();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits.header_bytes));
    parser_->body_limit(limits.body_bytes);
    // The whole request within the time, however slowly its bytes come.
    stream_.expires_after(limits.request_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpSession::on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset || ec == net::error::eof)
        return close();
    if (ec) {
        const http::status status = ec == http::error::header_limit || ec == http::error::buffer_overflow
                                        ? http::status::request_header_fields_too_large
                                    : ec == http::error::body_limit ? http::status::payload_too_large
                                                                    : http::status::bad_request;
        return reply(refusal(status, 11), false);
    }
    http::request<http::string_body>& request = parser_->get();
    if (websocket::is_upgrade(request)) {
        if (request.target() != "/ws")
            return reply(refusal(http::status::not_found, request.version()), false);
        if (!same_origin(request))
            return reply(refusal(http::status::forbidden, request.version()), false);
        stream_.expires_never();
        std::make_shared<PhoneSession>(std::move(stream_), std::move(slot_), core_)
            ->start(parser_->release());
        return;
    }
    const bool keep_alive = request.keep_alive() && ++requests_ < core_->limits().requests_per_connection;
    reply(page_response(request), keep_alive);
}

void HttpSession::reply(http::response<http::string_body> response, bool keep_alive) {
    response_ = std::move(response);
    response_.keep_alive(keep_alive);
    if (response_.body().size() > 0 || response_.result() != http::status::ok)
        response_.prepare_payload();
    stream_.expires_after(core_->limits().write_time);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                          if (ec || !keep_alive)
                              return self->close();
                          self->read();
                      });
}

void HttpSession::close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
}

} // namespace players_net
