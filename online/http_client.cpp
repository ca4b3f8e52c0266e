/*
 * Performs HTTP(S) GET requests through libcurl's easy interface, with one handle per call.
 * http_get_streamed sets up a Transfer that the header, body and progress callbacks share. Those
 * callbacks fill the head, hand it to the caller's HeadHandler once before the first body byte,
 * cut the body into pieces for the PieceHandler and watch for stalls. After curl_easy_perform
 * returns, the flags left in the Transfer decide the outcome ahead of curl's own code. http_get is
 * the same call with no head handler and a piece handler that gathers the whole body.
 */
#include "online/http_client.h"
#include <QFile>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;

void init_curl_once() {
    // curl_global_init must not run on several threads at once, and calls arrive from any thread,
    // so it runs exactly once per process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    // Owning the handle this way frees it on every return path of http_get_streamed.
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

QString percent_encode(const QString& value) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Works on the UTF-8 bytes: unreserved characters stay, a blank becomes "+" and every other
    // byte becomes %XX in capitals, so "a b/é" becomes "a+b%2F%C3%A9".
    for (const unsigned char c : value.toUtf8()) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += QLatin1Char(static_cast<char>(c));
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    // Header lines arrive with their CRLF ending, which this strips along with blanks.
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Everything the callbacks share with the calling thread; they run on it, inside curl_easy_perform.
struct Transfer {
    // The libcurl handle, which deliver_head reads for the response code.
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    const HeadHandler* on_head = nullptr;
    const PieceHandler* on_piece = nullptr;
    HttpHead head;
    // Ensures the HeadHandler runs once, whether from the first body bytes or after an empty body.
    bool head_delivered = false;
    bool skipped = false;
    bool timed_out = false;
    std::optional<QString> handler_error;
    // Updated by every callback that sees traffic; on_progress measures stalls from it.
    Clock::time_point last_activity = Clock::now();
    // The byte counts last seen by on_progress, used to tell new data from a repeat.
    curl_off_t last_dlnow = 0, last_ulnow = 0;

    // False when the handler wants the body no more (skipped or failed).
    bool deliver_head() {
        head_delivered = true;
        long status = 0;
        // The code is read when the first body bytes arrive, so it belongs to the response whose
        // body is being delivered.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        // With no HeadHandler, as http_get passes, every body is read.
        if (!*on_head)
            return true;
        Result<BodyAction> r = (*on_head)(head);
        if (!r) {
            handler_error = r.error;
            return false;
        }
        if (*r == BodyAction::skip) {
            skipped = true;
            return false;
        }
        return true;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or a 100 Continue): its headers replace the earlier ones.
        t->head.headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    // A line with no colon, such as the blank one that ends the headers, is ignored; a repeated
    // header keeps its last value.
    if (colon != std::string::npos)
        t->head.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    return n;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    // The head is handed over with the first body bytes; when the handler skips or fails, the
    // flags it sets, not curl's write error, decide the outcome after perform returns.
    if (!t->head_delivered && !t->deliver_head())
        return 0; // anything but n ends the transfer
    if (t->skipped || t->handler_error)
        return 0; // anything but n ends the transfer
    // The max with 1 keeps a zero limit from stalling the loop; with the default 16384, a
    // 40000-byte chunk goes out as 16384, 16384 and 7232.
    const size_t step = std::max<std::size_t>(1, t->request->max_piece_bytes);
    for (size_t at = 0; at < n; at += step) {
        const size_t len = std::min(step, n - at);
        // With an empty PieceHandler the body is read and dropped.
        if (*t->on_piece) {
            Status s = (*t->on_piece)(std::string_view(data + at, len));
            if (!s) {
                t->handler_error = s.error;
                return 0; // anything but n ends the transfer
            }
        }
    }
    return n;
}

// libcurl's low-speed limit is an average over a window; the limit here is for every single wait.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // Any change in either count is activity and restarts the wait.
    if (dlnow != t->last_dlnow || ulnow != t->last_ulnow) {
        t->last_dlnow = dlnow;
        t->last_ulnow = ulnow;
        t->last_activity = now;
        return 0;
    }
    const auto waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - t->last_activity).count();
    // With a 30000 ms limit, 30 s with the counts unchanged returns 1, which makes libcurl abort;
    // timed_out lets the caller give a stall text instead of curl's abort text.
    if (t->request->wait_limit_ms > 0 && waited_ms >= t->request->wait_limit_ms) {
        t->timed_out = true;
        return 1;
    }
    return 0;
}
} // namespace

std::optional<long long> HttpHead::content_length() const {
    auto it = headers.find("content-length");
    if (it == headers.end())
        return std::nullopt;
    bool ok = false;
    // A value that is not a whole number, or a negative one, gives no length.
    const long long v = QString::fromStdString(it->second).toLongLong(&ok);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

QString http_full_url(const HttpRequest& request) {
    QString url = request.url;
    // An address that already has a query gets the new pairs joined with "&".
    bool first = !url.contains(QLatin1Char('?'));
    for (const auto& [name, value] : request.query) {
        url += first ? QLatin1Char('?') : QLatin1Char('&');
        first = false;
        url += percent_encode(name) + QLatin1Char('=') + percent_encode(value);
    }
    return url;
}

QString redact_secrets(QString text, const QStringList& secrets) {
    for (const QString& s : secrets) {
        if (s.isEmpty())
            continue;
        text.replace(s, QStringLiteral("***"));
        // The encoded form is replaced too, since the key travels percent-encoded in the query and
        // curl's error texts can quote the address.
        text.replace(percent_encode(s), QStringLiteral("***"));
    }
    return text;
}

Result<HttpHead> http_get_streamed(const HttpRequest& request, const HeadHandler& on_head,
                                   const PieceHandler& on_piece) {
    init_curl_once();
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return Result<HttpHead>::fail(QStringLiteral("The network library could not start."));
    CURL* h = handle.get();
    Transfer t;
    t.handle = h;
    t.request = &request;
    t.on_head = &on_head;
    t.on_piece = &on_piece;

    const QByteArray url = http_full_url(request).toUtf8();
    const QByteArray ca = QFile::encodeName(request.extra_ca_file);
    // libcurl writes its detailed error text here, so the buffer must stay alive until
    // curl_easy_perform returns.
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    // Timeouts driven by signals do not work on threads other than the main one, so libcurl is
    // told not to use them.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // Redirects are followed, at most 20, so the status and headers are those of the final
    // response.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    // Addresses come from outside (the manifest's archive address): never file:, ftp: or the like.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Both the peer certificate and the host name are checked; the extra CA file only adds trust
    // when it is set.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.extra_ca_file.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QEL-Music-Bingo");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // The connect timeout and the progress callback are set only with a limit; with 0, no stall
    // limit applies.
    if (request.wait_limit_ms > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.wait_limit_ms));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    }

    const CURLcode rc = curl_easy_perform(h);
    // A handler failure is checked before curl's code, which in that case is only a write error.
    if (t.handler_error)
        return Result<HttpHead>::fail(redact_secrets(*t.handler_error, request.secrets));
    // A skip is a success carrying the head, though libcurl reports the cut transfer as an error.
    if (t.skipped)
        return Result<HttpHead>::ok(t.head);
    // The limit is shown in seconds, so 30000 ms reads as 30.
    if (t.timed_out)
        return Result<HttpHead>::fail(
            QStringLiteral("The connection stalled: nothing arrived from the server for %1 seconds.")
                .arg(request.wait_limit_ms / 1000.0));
    if (rc != CURLE_OK) {
        // The error buffer holds libcurl's detailed text when libcurl filled it; otherwise the
        // generic text for the code is used.
        const QString why = error_text[0] ? QString::fromUtf8(error_text).trimmed()
                                          : QString::fromUtf8(curl_easy_strerror(rc));
        return Result<HttpHead>::fail(redact_secrets(why, request.secrets));
    }
    // An empty body never calls on_body_data, so the head is handed over here, after the transfer.
    if (!t.head_delivered) {
        t.deliver_head();
        if (t.handler_error)
            return Result<HttpHead>::fail(redact_secrets(*t.handler_error, request.secrets));
    }
    return Result<HttpHead>::ok(t.head);
}

Result<HttpResponse> http_get(const HttpRequest& request) {
    HttpResponse response;
    // With no head handler, the body of any status is read, so a non-200 answer comes back as a
    // success with its status in the head.
    auto head = http_get_streamed(request, {}, [&](std::string_view piece) {
        response.body.append(piece.data(), static_cast<qsizetype>(piece.size()));
        return Status::success();
    });
    if (!head)
        return Result<HttpResponse>::fail(head.error);
    response.head = *head;
    return Result<HttpResponse>::ok(std::move(response));
}
