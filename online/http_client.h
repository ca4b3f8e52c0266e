#pragma once
// HTTP(S) GET over libcurl for the Drive and update calls. Safe to call from any thread; each call
// owns its own handle. Certificates are always verified.
#include "base/result.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    QString url;
    // Appended to the address in this order; values are percent-encoded, blanks written as "+".
    std::vector<std::pair<QString, QString>> query;
    // 0: no limit. Otherwise the limit for connecting and for each single wait for data; a call that
    // passes it fails with a text that says the connection stalled.
    int wait_limit_ms = 0;
    // A certificate authority file trusted besides the system's (tests only).
    QString extra_ca_file;
    // Texts (such as an API key) removed from every error message this call produces.
    QStringList secrets;
    // Pieces handed to the body handler are at most this long.
    std::size_t max_piece_bytes = 16384;
};

struct HttpHead {
    long status = 0;
    // Headers of the final response (after redirects), names in lower case.
    std::map<std::string, std::string> headers;
    // The "Content-Length" header as a number, when present and valid.
    std::optional<long long> content_length() const;
};

struct HttpResponse {
    HttpHead head;
    QByteArray body;
};

enum class BodyAction { read, skip };
// Runs once per call, before the first piece of the body (or after the transfer when the body is
// empty). `skip` ends the transfer without an error; a failure ends it with that failure's text.
using HeadHandler = std::function<Result<BodyAction>(const HttpHead&)>;
// Gets every non-empty piece of the body in order; a failure ends the transfer with its text.
using PieceHandler = std::function<Status(std::string_view piece)>;

// The body read as a stream. The result is the final response's head.
Result<HttpHead> http_get_streamed(const HttpRequest& request, const HeadHandler& on_head,
                                   const PieceHandler& on_piece);
// The body read whole; for small answers (listings, the manifest) only.
Result<HttpResponse> http_get(const HttpRequest& request);

// The address with its query string, as sent.
QString http_full_url(const HttpRequest& request);
// `text` with every secret (plain or percent-encoded) replaced by "***".
QString redact_secrets(QString text, const QStringList& secrets);
