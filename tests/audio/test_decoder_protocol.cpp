// The decoding helper's protocol: every message written by one side is read back the same by the other,
// the bytes on the wire are the ones both sides have always exchanged, and a damaged message is refused
// whole (the helper reads from a pipe, the console from a helper that may be damaged).
#include "audio/decode_process.h"
#include "audio/decoder/decoder_protocol.h"
#include "tests/support/fixtures.h"
#include <QTemporaryDir>
#include <climits>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {
// A message as failure output can show it: control and non-ASCII bytes as \xNN, long ones cut.
std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

decoder::ClipRequestMessage request(double start_s, double length_s, int deadline_ms, int niceness,
                                    std::string path) {
    return {start_s, length_s, deadline_ms, niceness, std::move(path)};
}
} // namespace

TEST(DecoderProtocol, EveryMessageReadsBackAsItWasWritten) {
    const std::vector<decoder::ClipRequestMessage> requests = {
        request(0, 0, 1, 0, "/music/a.mp3"),
        request(2, 1, 10000, 0, "/music/seconds.ogg"),
        request(187.4, 30, 20000, 10, "/music/Café del Mar/01 - Über.flac"),
        request(0.1, decoder::MAX_CLIP_S, INT_MAX, INT_MAX, "/a b/c  d.m4a"),
        request(1e-7, 1e20, 5, 19, "/line\nbreak/and\ttab.wav"), // a file name may hold a newline
        request(1000.00006103515625, 599.99999999999989, 20000, 0, ""),
    };
    for (const auto& r : requests) {
        const std::string text = decoder::encode_clip_request(r);
        SCOPED_TRACE(shown(text));
        const auto back = decoder::parse_clip_request(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, r);
    }

    const std::vector<decoder::LauncherRequest> launcher_requests = {
        {"", decoder::encode_clip_request(requests[1])},
        {"/usr/lib/test helpers/crash", decoder::encode_clip_request(requests[2])},
    };
    for (const auto& r : launcher_requests) {
        const std::string text = decoder::encode_launcher_request(r);
        SCOPED_TRACE(shown(text));
        const auto back = decoder::parse_launcher_request(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, r);
    }

    for (const std::int64_t us :
         {std::int64_t{-1}, std::int64_t{0}, std::int64_t{187400000},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(us);
        const auto bytes = decoder::encode_answer_header({us});
        const auto back = decoder::parse_answer_header(std::string_view(bytes.data(), bytes.size()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->track_length_us, us);
    }

    EXPECT_TRUE(decoder::parse_ready(decoder::encode_ready()));
    for (const int pid : {1, 4242, INT_MAX})
        EXPECT_EQ(decoder::parse_forked_status(decoder::encode_forked_status(pid)), pid);
    for (const decoder::EndedStatus status :
         {decoder::EndedStatus{0, 0}, decoder::EndedStatus{9, 1500}, decoder::EndedStatus{0x400, 123456789},
          decoder::EndedStatus{INT_MAX, LLONG_MAX}})
        EXPECT_EQ(decoder::parse_ended_status(decoder::encode_ended_status(status)), status);
}

// The bytes both sides have always exchanged; the packaging check writes a request by hand.
TEST(DecoderProtocol, MessagesKeepTheirBytesOnTheWire) {
    const struct {
        decoder::ClipRequestMessage request;
        std::string bytes;
    } requests[] = {
        {request(2, 1, 10000, 0, "/f/seconds.ogg"), "QELREQ2 2 1 10000 0\n/f/seconds.ogg"},
        {request(0.1, 12.5, 20000, 10, "/a b"), "QELREQ2 0.10000000000000001 12.5 20000 10\n/a b"},
        {request(1e-5, 600, 4000, 0, "/x"), "QELREQ2 1.0000000000000001e-05 600 4000 0\n/x"},
        {request(1e20, 0, 1, 0, "/x"), "QELREQ2 1e+20 0 1 0\n/x"},
        {request(187.4, 30, 20000, 0, "/x"), "QELREQ2 187.40000000000001 30 20000 0\n/x"},
    };
    for (const auto& [r, bytes] : requests)
        EXPECT_EQ(decoder::encode_clip_request(r), bytes);

    EXPECT_EQ(decoder::encode_launcher_request({"/t/hang", "QELREQ2 2 1 10000 0\n/x"}),
              "QELEXEC /t/hang\nQELREQ2 2 1 10000 0\n/x");
    EXPECT_EQ(decoder::encode_launcher_request({"", "QELREQ2 2 1 10000 0\n/x"}), "QELREQ2 2 1 10000 0\n/x");

    const auto header = decoder::encode_answer_header({187400000});
    EXPECT_EQ(std::string(header.data(), header.size()), "QELPCM2\n\x40\x7f\x2b\x0b"s + std::string(4, '\0'));
    const auto unknown = decoder::encode_answer_header({-1});
    EXPECT_EQ(std::string(unknown.data(), unknown.size()), "QELPCM2\n"s + std::string(8, '\xff'));

    EXPECT_EQ(decoder::encode_ready(), "R");
    EXPECT_EQ(decoder::encode_forked_status(4242), "P 4242");
    EXPECT_EQ(decoder::encode_ended_status({9, 1500}), "S 9 1500");

    // The packaging check (and any earlier console) writes no niceness: it is 0.
    const auto bare = decoder::parse_clip_request("QELREQ2 2 1 10000\n/f/seconds.ogg");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, request(2, 1, 10000, 0, "/f/seconds.ogg"));
}

TEST(DecoderProtocol, TrackLengthsConvertWithoutOverflow) {
    const struct {
        double seconds;
        std::int64_t us;
    } lengths[] = {
        {187.4, 187400000},
        {0, 0},
        {-0.0, 0},
        {-1, -1},
        {-1e300, -1},
        {std::nan(""), -1},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [seconds, us] : lengths) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(decoder::track_length_us(seconds), us);
    }
    EXPECT_DOUBLE_EQ(decoder::track_length_s({187400000}), 187.4);
    EXPECT_EQ(decoder::track_length_s({-7}), -1.0); // any length below 0 is unknown
}

TEST(DecoderProtocol, DamagedMessagesAreRefused) {
    const std::string big_path(static_cast<std::size_t>(decoder::MAX_REQUEST_BYTES), 'a');
    const std::vector<std::string> clip_requests = {
        "",
        "QELREQ2 2 1 10000",     // no newline before the path
        "QELREQ1 2 1 10000\n/x", // another tag
        "qelreq2 2 1 10000\n/x",
        "QELREQ2 2 1\n/x", // no deadline
        "QELREQ2\n/x",
        "QELREQ2 2 1 10000 0 7\n/x", // a field too many
        "QELREQ2  2 1 10000\n/x",    // two spaces
        "QELREQ2 2 1 10000 \n/x",    // a space at the end
        "QELREQ2 2 1 10000\r\n/x",   // a carriage return
        " QELREQ2 2 1 10000\n/x",
        "QELREQ2 -1 1 10000\n/x", // negative start
        "QELREQ2 2 -1 10000\n/x", // negative length
        "QELREQ2 -0 1 10000\n/x",
        "QELREQ2 2 1 0\n/x", // a deadline that has passed
        "QELREQ2 2 1 -5\n/x",
        "QELREQ2 2 1 10000 -3\n/x",   // negative niceness
        "QELREQ2 2 1 2147483648\n/x", // one past the largest int
        "QELREQ2 2 1 99999999999999999999999\n/x",
        "QELREQ2 2 1 10000 99999999999\n/x",
        "QELREQ2 1e999 1 10000\n/x", // beyond a double
        "QELREQ2 2 1e400 10000\n/x",
        "QELREQ2 nan 1 10000\n/x",
        "QELREQ2 inf 1 10000\n/x",
        "QELREQ2 2 infinity 10000\n/x",
        "QELREQ2 +2 1 10000\n/x",   // a sign
        "QELREQ2 .5 1 10000\n/x",   // no digit before the point
        "QELREQ2 0x10 1 10000\n/x", // hexadecimal
        "QELREQ2 2x 1 10000\n/x",   // something after a number
        "QELREQ2 2 1 10000x\n/x",
        "QELREQ2 2 1 1e4\n/x", // a deadline is a whole number
        "QELREQ2 2 1 10000.0\n/x",
        "QELREQ2 2 1 10000\n/a\0b"s,      // a NUL byte would end the file name early
        "QELREQ2 2 1 10000\n" + big_path, // longer than any request
    };
    for (const std::string& text : clip_requests) {
        SCOPED_TRACE(shown(text));
        EXPECT_FALSE(decoder::parse_clip_request(text));
    }

    const std::vector<std::string> launcher_requests = {
        "QELEXEC /bin/x",                    // no newline after the program
        "QELEXEC \nQELREQ2 2 1 10000 0\n/x", // no program
        "QELEXEC /bin/\0x\nQELREQ2 2 1 10000 0\n/x"s,
        "QELEXEC /t\n" + big_path, // longer than any request
    };
    for (const std::string& text : launcher_requests) {
        SCOPED_TRACE(shown(text));
        EXPECT_FALSE(decoder::parse_launcher_request(text));
    }

    const std::string good_header = "QELPCM2\n"s + std::string(8, '\0');
    const std::vector<std::string> headers = {
        "",
        good_header.substr(0, 15),
        good_header + "x",
        "QELPCM1\n"s + std::string(8, '\0'),
        "qelpcm2\n"s + std::string(8, '\0'),
        std::string(16, '\0'),
    };
    for (const std::string& bytes : headers) {
        SCOPED_TRACE(shown(bytes));
        EXPECT_FALSE(decoder::parse_answer_header(bytes));
    }

    for (const std::string& message : {""s, "RR"s, "r"s, "\0"s, "R\0"s}) {
        SCOPED_TRACE(shown(message));
        EXPECT_FALSE(decoder::parse_ready(message));
    }

    const std::vector<std::string> forked = {
        "",
        "P",
        "P ",
        "P 0",
        "P -5",
        "P +5",
        "P 12x",
        "P 2147483648",
        "P 99999999999999999999",
        "P  12",
        "P 12 ",
        "P 1 2",
        "p 12",
        "S 12",
        "P\t12",
        "P 12\n",
    };
    for (const std::string& message : forked) {
        SCOPED_TRACE(shown(message));
        EXPECT_FALSE(decoder::parse_forked_status(message));
    }

    const std::vector<std::string> ended = {
        "",
        "S",
        "S 0",
        "S 0 ",
        "S  0 5",
        "S 0  5",
        "S 0 5 6",
        "S 0 -1",
        "S -1 5",
        "S 0 5x",
        "S 2147483648 5",
        "S 0 9223372036854775808",
        "S 0 99999999999999999999999",
        "S x 5",
        "P 0 5",
        "s 0 5",
        "S 0 5\n",
    };
    for (const std::string& message : ended) {
        SCOPED_TRACE(shown(message));
        EXPECT_FALSE(decoder::parse_ended_status(message));
    }
}

// The helper program reads its request with the same code: a damaged one is refused with the message
// the console shows, and a good one is answered with the header and the clip.
TEST(DecoderProtocol, HelperRefusesADamagedRequestAndAnswersAGoodOne) {
    const QString helper = DecoderOptions::current().helper_path;
    const std::string clip = fixture_path(QStringLiteral("play/seconds.ogg")).toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString request_file = dir.filePath(QStringLiteral("request"));
    const auto run_helper = [&](const std::string& request) {
        write_file(request_file, QByteArray::fromStdString(request));
        return run_tool(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" < \"$1\""), helper, request_file});
    };

    for (const std::string& damaged :
         {"QELREQ2 2 1\n" + clip, "QELREQ2 2 1 10000x\n" + clip, "QELREQ2 2 1 99999999999999999999\n" + clip,
          "QELREQ2 -2 1 10000\n" + clip, "QELREQ2 2 1 10000\n" + clip + "\0"s}) {
        SCOPED_TRACE(shown(damaged));
        const ToolRun run = run_helper(damaged);
        EXPECT_EQ(run.exit_code, decoder::EXIT_BAD_REQUEST);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.toStdString(), "The decoding helper got an unreadable request.");
    }

    for (const std::string& good :
         {"QELREQ2 2 1 10000\n" + clip, decoder::encode_clip_request(request(2, 1, 10000, 5, clip))}) {
        SCOPED_TRACE(shown(good));
        const ToolRun run = run_helper(good);
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        ASSERT_EQ(run.out.size(), decoder::ANSWER_HEADER_BYTES + 44100 * 4); // one second of stereo s16
        const auto header = decoder::parse_answer_header(
            std::string_view(run.out.constData(), static_cast<std::size_t>(decoder::ANSWER_HEADER_BYTES)));
        ASSERT_TRUE(header);
        EXPECT_NEAR(decoder::track_length_s(*header), 10.0, 0.1);
    }
}
