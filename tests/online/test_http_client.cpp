// The HTTP client against a real local server: queries, redirects, heads, streaming, time limits, TLS.
#include "online/http_client.h"
#include "tests/support/fake_hosts.h"
#include "tests/support/fixtures.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The query's quotes, spaces, slash and "=" must reach the server unchanged, or it answers 400;
// then a redirect with the default status and a 307 lead to the final 202 answer.
TEST(HttpClient, QueryRedirectStatusAndHeaders) {
    FakeHost host;
    host.server().Get("/start", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("q") == "'a b' in parents and x='y/z'" && req.get_param_value("n") == "1")
            res.set_redirect("/hop");
        else
            res.status = 400;
    });
    host.server().Get("/hop",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/end", 307); });
    host.server().Get("/end", [](const httplib::Request&, httplib::Response& res) {
        res.status = 202;
        res.set_header("X-Answer", "Final");
        res.set_content("done", "text/plain");
    });
    HttpRequest r;
    r.url = host.base() + "/start";
    r.query = {{"q", "'a b' in parents and x='y/z'"}, {"n", "1"}};
    auto got = http_get(r);
    ASSERT_TRUE(got) << got.error.toStdString();
    EXPECT_EQ(got->head.status, 202);
    EXPECT_EQ(got->body, QByteArray("done"));
    // Header names are stored lower-cased, so "X-Answer" is found as "x-answer".
    EXPECT_EQ(got->head.headers.at("x-answer"), "Final");
    EXPECT_EQ(got->head.headers.count("location"), 0u); // only the final answer's headers
    // Taken from the final answer's length, the 4 bytes of "done".
    EXPECT_EQ(got->head.content_length(), 4);
    // /end is fetched once, so no step of the chain was repeated.
    EXPECT_EQ(host.count_seen("GET /end"), 1);
}

TEST(HttpClient, ErrorStatusIsNoFailure) {
    FakeHost host;
    host.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    HttpRequest r;
    r.url = host.base() + "/missing";
    auto got = http_get(r);
    // A 404 answer is a successful call that carries the status; the caller decides what it means.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->head.status, 404);
}

TEST(HttpClient, StreamsInBoundedPiecesAndCanSkipTheBody) {
    FakeHost host;
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    host.server().Get("/big",
                      [&](const httplib::Request&, httplib::Response& res) { serve_bytes(res, big, false); });
    HttpRequest r;
    r.url = host.base() + "/big";
    // No piece handed to the body callback may exceed 8192 bytes.
    r.max_piece_bytes = 8192;
    QByteArray got;
    size_t largest = 0;
    int heads = 0;
    auto head = http_get_streamed(
        r,
        [&](const HttpHead& h) {
            ++heads;
            EXPECT_EQ(h.status, 200);
            // The body is served without a length, so the head carries none.
            EXPECT_FALSE(h.content_length());
            return Result<BodyAction>::ok(BodyAction::read);
        },
        [&](std::string_view piece) {
            EXPECT_FALSE(piece.empty());
            largest = std::max(largest, piece.size());
            got.append(piece.data(), static_cast<qsizetype>(piece.size()));
            return Status::success();
        });
    ASSERT_TRUE(head) << head.error.toStdString();
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(got, big);
    EXPECT_LE(largest, 8192u);

    int pieces = 0;
    // With skip, the body callback is never called and the call still returns the head.
    auto skipped = http_get_streamed(
        r, [](const HttpHead&) { return Result<BodyAction>::ok(BodyAction::skip); },
        [&](std::string_view) {
            ++pieces;
            return Status::success();
        });
    ASSERT_TRUE(skipped) << skipped.error.toStdString();
    EXPECT_EQ(skipped->status, 200);
    EXPECT_EQ(pieces, 0);

    // No head callback, so the body is read; the body callback's failure ends the call with its
    // own error text.
    auto refused = http_get_streamed(
        r, {}, [](std::string_view) { return Status::failure(QStringLiteral("disk full")); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error, QStringLiteral("disk full"));
}

TEST(HttpClient, EmptyBodyStillGivesTheHead) {
    FakeHost host;
    host.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    HttpRequest r;
    r.url = host.base() + "/empty";
    int heads = 0;
    auto head = http_get_streamed(r,
                                  [&](const HttpHead& h) {
                                      ++heads;
                                      EXPECT_EQ(h.status, 200);
                                      return Result<BodyAction>::ok(BodyAction::read);
                                  },
                                  {});
    ASSERT_TRUE(head);
    EXPECT_EQ(heads, 1);
}

// The limit is for each wait: a body that trickles in steadily is fine even past the limit in
// total, and one that stalls after a first piece fails soon after the limit.
TEST(HttpClient, WaitLimitIsPerWaitNotPerCall) {
    FakeHost host;
    // Six one-byte chunks, with stall_ms(400) before each: about 2400 ms in all, but no wait near
    // the 1500 ms limit.
    host.server().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= 6) {
                sink.done();
                return true;
            }
            host.stall_ms(400);
            return sink.write("x", 1);
        });
    });
    host.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        // "first" is sent, then the next chunk waits 10 s, so the client must give up on its 1500
        // ms limit, checked with slack between 1400 and 4500 ms.
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0)
                host.stall_ms(10000);
            return sink.write("first", 5);
        });
    });
    HttpRequest r;
    r.wait_limit_ms = 1500;
    r.url = host.base() + "/trickle";
    QElapsedTimer t;
    t.start();
    auto slow = http_get(r);
    ASSERT_TRUE(slow) << slow.error.toStdString();
    EXPECT_EQ(slow->body, QByteArray("xxxxxx"));
    // The whole call took longer than the limit yet succeeded, so the limit is not for the whole
    // call.
    EXPECT_GT(t.elapsed(), 1500);

    r.url = host.base() + "/stall";
    t.restart();
    auto stalled = http_get(r);
    EXPECT_FALSE(stalled);
    EXPECT_LT(t.elapsed(), 4500);
    EXPECT_GE(t.elapsed(), 1400);
}

TEST(HttpClient, OnlyHttpAddressesAndKeyNeverInErrors) {
    const QString key = QStringLiteral("SECRETKEY-123");
    HttpRequest r;
    // Texts listed in secrets must not appear in any error, whether they came in the query or in
    // the address itself.
    r.secrets = {key};
    for (const QString& url :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral(""), QStringLiteral("http://127.0.0.1:9/x"),
          QStringLiteral("ftp://127.0.0.1:9/x"), QStringLiteral("http://[bad%1/").arg(key)}) {
        r.url = url;
        r.query = {{"key", key}};
        auto got = http_get(r);
        ASSERT_FALSE(got) << url.toStdString();
        EXPECT_FALSE(got.error.isEmpty());
        EXPECT_FALSE(got.error.contains(key)) << got.error.toStdString();
    }
}

// A certificate authority made for the test: the client refuses the server until told to trust it.
TEST(HttpClient, HttpsVerifiedAgainstExtraAuthorityOnlyWhenGiven) {
    QTemporaryDir dir;
    auto run = [&](const QStringList& args) {
        // Runs openssl in the temporary folder with 30 s to finish and expects exit code 0.
        const ToolRun run = run_tool(QStringLiteral("openssl"), args, dir.path(), 30000);
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    };
    {
        QFile ext(dir.filePath("ext.cnf"));
        ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    }
    // A self-signed authority valid for two days.
    run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=Test Authority"});
    run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
         "/CN=127.0.0.1"});
    // The authority signs the server's request, adding the extensions from ext.cnf.
    run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "2", "-extfile", "ext.cnf"});
    // Given a certificate and key, the host serves HTTPS, as checked by the address's scheme
    // below.
    FakeHost host(dir.filePath("server.pem"), dir.filePath("server.key"));
    host.server().Get("/update.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version": "1.0"})", "application/json");
    });
    HttpRequest r;
    r.url = host.base() + "/update.json";
    ASSERT_TRUE(r.url.startsWith("https://"));
    // The test authority is not in the client's usual trust, so the connection is refused.
    auto untrusted = http_get(r);
    EXPECT_FALSE(untrusted);
    // With the authority's file given, the same server is accepted and the body read.
    r.extra_ca_file = dir.filePath("ca.pem");
    auto trusted = http_get(r);
    ASSERT_TRUE(trusted) << trusted.error.toStdString();
    EXPECT_EQ(trusted->head.status, 200);
    EXPECT_EQ(trusted->body, QByteArray(R"({"version": "1.0"})"));
}
} // namespace
