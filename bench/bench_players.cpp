// Players' phones at the scale of a full pub, on 127.0.0.1 against the real console: 300 phones
// connected at once (each from its own loopback address, 10 to an address), from a reveal to the mark
// on every phone, a burst of 100 claims in one second reaching the console in order, how long the
// console's UI thread is ever held meanwhile, memory per phone, and the page served while other clients
// send garbage, half a request, or 10 MB. Every wait is bounded in count and time.
#include "bench/bench_main.h"
#include "console/game_store.h"
#include "console/players.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/startup.h"
#include "players/player_server.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int PHONES = 300;
constexpr int CLAIMS = 100;
const QString GAME = QStringLiteral("Bench Night");

// The console under test, set in main before any benchmark runs and cleared after all have run;
// every benchmark reaches the console's stores, show and phone server through it.
QELBingoApp* g_app = nullptr;

// The longest the UI thread went without coming back to its event loop while `done` was awaited.
struct UiWait {
    // How far the 1 ms beat was late, in ms; it starts at 0, so it never drops below 0 even when
    // firings come early.
    double max_gap_ms = 0;
    // The last value `done` returned, so false here means the timeout ended the wait.
    bool done = false;
};
// Polls `done` between rounds of processEvents of at most 5 ms each, so the console's UI thread
// keeps running while the benchmark waits, until `done` holds or timeout_ms passes. A 1 ms timer
// on that thread measures each gap between its firings less the 1 ms it should take: firings 9 ms
// apart count as 8 ms held.
UiWait wait_on_ui(const std::function<bool()>& done, int timeout_ms) {
    UiWait result;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        result.max_gap_ms = std::max(result.max_gap_ms, double(now - last) / 1e6 - 1.0);
        last = now;
    });
    beat.start();
    while (!(result.done = done()) && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result;
}

// Phones on their own io_context thread: each opens its card and notes when a watched cell is marked.
class Fleet {
  public:
    // Every phone is made first and then started, so its connect is queued on io_ before the
    // thread runs it. Phone i gets codes[i], and marked_at_ has one slot per phone.
    Fleet(std::uint16_t port, const std::vector<std::string>& codes) : marked_at_(codes.size()) {
        for (std::size_t i = 0; i < codes.size(); ++i)
            phones_.push_back(std::make_shared<Phone>(*this, int(i), codes[i]));
        for (auto& phone : phones_)
            phone->start(port);
        thread_ = std::thread([this] {
            // The guard keeps run() from returning when no operation is pending, so claims posted
            // later still run even if every phone's chain has ended.
            auto work = net::make_work_guard(io_);
            io_.run();
        });
    }
    ~Fleet() {
        // stop() makes run() return despite the guard and the pending reads; the join must come
        // before the members the thread uses are destroyed.
        io_.stop();
        thread_.join();
    }
    // Counts completed websocket handshakes only; a phone whose connect or handshake fails never
    // adds to it, so waits for a full count rely on their timeouts.
    int opened() const { return opened_.load(); }
    // The benchmark thread calls this while the fleet thread calls seen, hence the lock. Each slot
    // goes back to the default time_point, which seen and mark_delays read as "not marked yet", so
    // each reveal starts fresh.
    void watch(int cell) {
        std::lock_guard<std::mutex> held(lock_);
        watched_ = cell;
        std::fill(marked_at_.begin(), marked_at_.end(), Clock::time_point{});
    }
    // Milliseconds from `from` to each phone's mark; phones not marked are left out.
    std::vector<double> mark_delays(Clock::time_point from) {
        std::lock_guard<std::mutex> held(lock_);
        std::vector<double> delays;
        for (const auto& at : marked_at_)
            if (at != Clock::time_point{})
                delays.push_back(std::chrono::duration<double, std::milli>(at - from).count());
        return delays;
    }
    // Posted to io_ rather than sent here, because a phone's queue and websocket are only used on
    // the fleet's thread. Phone j holds codes[j].
    void claim(int phone) {
        net::post(io_, [p = phones_[std::size_t(phone)]] { p->send(R"({"t": "claim"})"); });
    }

  private:
    // A Phone is owned by phones_ and also by each of its pending handlers through
    // shared_from_this, so it outlives every callback.
    struct Phone : std::enable_shared_from_this<Phone> {
        // ws runs on the fleet's io_, so all of this phone's handlers run on the fleet's one
        // thread.
        Phone(Fleet& f, int i, std::string c) : fleet(f), index(i), code(std::move(c)), ws(f.io_) {}
        void start(std::uint16_t port) {
            auto& socket = beast::get_lowest_layer(ws).socket();
            beast::error_code ec;
            // Open and bind errors land in ec and are not checked; the connect goes ahead either
            // way.
            socket.open(tcp::v4(), ec);
            // Ten phones to a loopback address, as ten players on a venue's Wi-Fi each have their own.
            const std::string from = "127.0.1." + std::to_string(1 + index / 10);
            socket.bind(tcp::endpoint(net::ip::make_address(from), 0), ec);
            beast::get_lowest_layer(ws).async_connect(
                tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                [self = shared_from_this()](beast::error_code ec) {
                    // A failed connect ends this phone: it is never counted as opened and never
                    // reads.
                    if (ec)
                        return;
                    self->ws.async_handshake("127.0.0.1", "/ws", [self](beast::error_code ec) {
                        if (ec)
                            return;
                        // The hello with this phone's code goes out first, then the read loop
                        // starts.
                        ++self->fleet.opened_;
                        self->send(R"({"t": "hello", "code": ")" + self->code + "\"}");
                        self->read();
                    });
                });
        }
        // Beast allows only one async_write at a time on a stream, so messages queue in `out`;
        // only a message that arrives on an empty queue starts writing, and the others are written
        // in turn from write's completion.
        void send(std::string text) {
            out.push_back(std::move(text));
            if (out.size() == 1)
                write();
        }
        // The buffer points into out.front(), so that string stays in the deque until its write
        // completes; on an error the chain of writes stops.
        void write() {
            ws.async_write(net::buffer(out.front()),
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->out.pop_front();
                               if (!ec && !self->out.empty())
                                   self->write();
                           });
        }
        void read() {
            // One read is always pending. The arrival time is taken before parsing, so parsing is
            // not counted in the delay. Parsing without exceptions turns invalid JSON into a
            // discarded value, which seen drops as not an object; the buffer is emptied so each
            // message is parsed alone.
            ws.async_read(in, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return;
                const auto now = Clock::now();
                const auto state =
                    nlohmann::json::parse(beast::buffers_to_string(self->in.data()), nullptr, false);
                self->in.consume(self->in.size());
                self->fleet.seen(self->index, state, now);
                self->read();
            });
        }
        Fleet& fleet;
        int index;
        std::string code;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer in;
        std::deque<std::string> out;
    };
    // Only the first message that shows the watched cell as true sets a phone's time; later
    // messages do not move it. Nothing is kept before the first watch, or from messages without
    // "marked".
    void seen(int index, const nlohmann::json& state, Clock::time_point at) {
        std::lock_guard<std::mutex> held(lock_);
        if (watched_ < 0 || !state.is_object() || !state.contains("marked"))
            return;
        auto& mine = marked_at_[std::size_t(index)];
        if (mine == Clock::time_point{} && state["marked"][std::size_t(watched_)].get<bool>())
            mine = at;
    }

    // Declared first so it is destroyed last, after the phones whose sockets use it.
    net::io_context io_;
    std::vector<std::shared_ptr<Phone>> phones_;
    std::thread thread_;
    std::atomic<int> opened_{0};
    std::mutex lock_;
    // -1 until the first watch, then the cell of the song just revealed.
    int watched_ = -1;
    std::vector<Clock::time_point> marked_at_;
};

// Nearest rank taken as p times the count, rounded down and clamped to the last value: 300 values
// at p 0.99 give index 297, and p 1.0 gives index 299, the maximum. It returns -1 on empty, so a
// run with no data stands out.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// PHONES cards of GAME with codes: every card holds "Song 0".."Song 24" in that order, so revealing
// song k marks cell k on every phone.
std::vector<std::string> printed_cards() {
    QStringList titles, numbers;
    for (int i = 0; i < 25; ++i)
        titles << QStringLiteral("Song %1").arg(i);
    for (int card = 1; card <= PHONES; ++card) {
        // Card numbers run "1" to "300"; every card gets the same 25 titles under GAME.
        numbers << QString::number(card);
        g_app->games().cards().get_or_insert(GAME).set(numbers.back(), titles);
    }
    g_app->ui().game_selector->setEditText(GAME);
    // Codes are looked up by card number, so out[i] is the code for card i + 1.
    const auto codes = g_app->players().codes_for_printing(GAME, numbers);
    g_app->players().cards_changed();
    g_app->players().show_changed();
    std::vector<std::string> out;
    for (const QString& number : numbers)
        out.push_back(codes->value(number).toStdString());
    return out;
}

void reveal(int song, QStringList& history, QSet<QString>& played) {
    const QString title = QStringLiteral("Song %1").arg(song);
    // History is newest first and numbered by count: the third reveal prepends "#3: Song 2".
    // Played titles accumulate, so earlier cells stay marked.
    history.prepend(QStringLiteral("#%1: %2").arg(history.size() + 1).arg(title));
    played.insert(title);
    g_app->show().set_played_for_test(history, played);
    g_app->show().set_current_song_for_test(title, true);
    // Called last, after the played list and the current song are both set.
    g_app->players().show_changed();
}

void BM_PhonesRevealToMark(benchmark::State& state) {
    const std::vector<std::string> codes = printed_cards();
    const long rss_before = resident_kb();
    Fleet fleet(g_app->players().port(), codes);
    // Up to 30 s for all 300 handshakes; the gaps seen while waiting count toward ui_max.
    const UiWait joined = wait_on_ui([&] { return fleet.opened() == PHONES; }, 30000);
    // The predicate is always false, so this just runs the loop for 500 ms while the phones take
    // in their cards; memory is measured after that.
    wait_on_ui([] { return false; }, 500); // every phone has its card
    const long rss_after = resident_kb();
    QStringList history;
    QSet<QString> played;
    std::vector<double> all;
    double ui_max = joined.max_gap_ms;
    int song = 0, unmarked = 0;
    for (auto _ : state) {
        // With Iterations(20) the songs are 0 to 19; the break keeps the cell index within the
        // card's 25 cells.
        if (song >= 25)
            break;
        // Watching before the reveal clears the marks from the last song and sets the new cell
        // before any state for this reveal can arrive.
        fleet.watch(song);
        // Taken before the reveal, so each delay includes the console's own work to send the new
        // state.
        const auto from = Clock::now();
        reveal(song, history, played);
        const UiWait marked =
            wait_on_ui([&] { return int(fleet.mark_delays(from).size()) == PHONES; }, 10000);
        ui_max = std::max(ui_max, marked.max_gap_ms);
        const std::vector<double> delays = fleet.mark_delays(from);
        // Phones still unmarked after the 10 s wait are counted here, not in the delays.
        unmarked += PHONES - int(delays.size());
        all.insert(all.end(), delays.begin(), delays.end());
        ++song;
    }
    state.counters["phones"] = fleet.opened();
    // The server's own count, to compare with the fleet's opened count.
    state.counters["server_phones"] = g_app->players().phones_connected();
    state.counters["mark_p50_ms"] = percentile(all, 0.50);
    state.counters["mark_p99_ms"] = percentile(all, 0.99);
    state.counters["mark_max_ms"] = percentile(all, 1.0);
    state.counters["unmarked"] = unmarked;
    state.counters["ui_max_held_ms"] = ui_max;
    // The phones' own client side is in this process too: this is an upper bound for the server.
    state.counters["kb_per_phone_with_client"] = double(rss_after - rss_before) / PHONES;
}
BENCHMARK(BM_PhonesRevealToMark)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClaimBurst(benchmark::State& state) {
    // Claims left from earlier benchmarks; only those past this count belong to this run.
    const std::size_t before = g_app->players().claims().size();
    std::vector<std::string> codes = printed_cards();
    // Only the first 100 cards: phone j holds card j + 1.
    codes.resize(CLAIMS);
    Fleet fleet(g_app->players().port(), codes);
    wait_on_ui([&] { return fleet.opened() == CLAIMS; }, 30000);
    wait_on_ui([] { return false; }, 300);
    double ui_max = 0;
    int lost = 0, out_of_order = 0;
    for (auto _ : state) {
        // One claim every 10 ms: 100 in one second, while the UI thread keeps its own pace.
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        const UiWait burst = wait_on_ui(
            [&] {
                // Catches up when the loop comes back late: at 25 ms with 1 claim sent, claims 1
                // and 2 go at once. Claim n never goes before n times 10 ms.
                while (sent < CLAIMS && clock.elapsed() >= sent * 10)
                    fleet.claim(sent++);
                // Done once all 100 are sent and the console holds 100 more claims, within 15 s.
                return sent == CLAIMS && g_app->players().claims().size() >= before + CLAIMS;
            },
            15000);
        ui_max = std::max(ui_max, burst.max_gap_ms);
        const auto& claims = g_app->players().claims();
        // With 97 arrived, 3 are lost; with 100 or more, 0.
        lost = int(before + CLAIMS - std::min(claims.size(), before + CLAIMS));
        // Phones claim in index order and phone j holds card j + 1, so position before + j must
        // hold card j + 1.
        for (std::size_t i = before; i < claims.size(); ++i)
            if (claims[i].card != QString::number(int(i - before) + 1))
                ++out_of_order;
    }
    state.counters["claims"] = double(g_app->players().claims().size() - before);
    state.counters["lost"] = lost;
    state.counters["out_of_order"] = out_of_order;
    state.counters["ui_max_held_ms"] = ui_max;
}
BENCHMARK(BM_ClaimBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A socket from 127.0.0.X to the server; -1 when it cannot connect.
int connect_from(int x, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (2u << 8) | unsigned(x));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // Two-second send and receive timeouts bound every blocking send and recv made on this socket.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A failed bind also gives -1, and the socket is closed, so the caller has nothing to close.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BM_PageServedWhileClientsMisbehave(benchmark::State& state) {
    const std::uint16_t port = g_app->players().port();
    std::atomic<bool> stop{false};
    std::vector<std::thread> hostile;
    // Garbage, half a request held open, and 10 MB bodies, each kind from addresses of its own.
    for (int i = 0; i < 8; ++i)
        hostile.emplace_back([&, i] {
            std::string garbage(4096, '\0');
            // Bytes come from the position and the thread index, so each thread sends its own
            // repeatable pattern.
            for (std::size_t k = 0; k < garbage.size(); ++k)
                garbage[k] = char((k * 7919 + std::size_t(i)) % 251);
            for (int round = 0; round < 200 && !stop; ++round) {
                const int fd = connect_from(10 + i, port);
                if (fd >= 0) {
                    (void)!::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
                    ::close(fd);
                }
            }
        });
    for (int i = 0; i < 8; ++i)
        hostile.emplace_back([&, i] {
            std::vector<int> held;
            for (int k = 0; k < 16; ++k)
                if (const int fd = connect_from(30 + i, port); fd >= 0) {
                    (void)!::send(fd, "GET / HTTP/1.1\r\nHost: x\r\n", 25, MSG_NOSIGNAL);
                    held.push_back(fd);
                }
            for (int waited = 0; waited < 100 && !stop; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (const int fd : held)
                ::close(fd);
        });
    for (int i = 0; i < 4; ++i)
        hostile.emplace_back([&, i] {
            const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n";
            const std::string chunk(64 * 1024, 'x');
            for (int round = 0; round < 5 && !stop; ++round) {
                const int fd = connect_from(50 + i, port);
                if (fd < 0)
                    continue;
                (void)!::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                for (int sent = 0; sent < 160 && !stop; ++sent)
                    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0)
                        break;
                ::close(fd);
            }
        });
    std::vector<double> latencies;
    int failed = 0;
    for (auto _ : state) {
        const auto from = Clock::now();
        std::string answer;
        // Connection: close lets the server end the reply, so recv returns 0; the 2 s timeout also
        // ends a stalled read.
        if (const int fd = connect_from(1, port); fd >= 0) {
            const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[8192];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, std::size_t(n));
            ::close(fd);
        }
        // The reply must start with the status line; a failed connection counts as failed too and
        // its time is still recorded.
        if (answer.rfind("HTTP/1.1 200 OK", 0) != 0)
            ++failed;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
        // The benchmark loop otherwise never returns to the console's event loop, so it gets a
        // turn between requests.
        QCoreApplication::processEvents();
    }
    // Set after the last iteration; the threads check it between rounds, sends and sleeps, so the
    // joins end soon.
    stop = true;
    for (auto& t : hostile)
        t.join();
    state.counters["failed"] = failed;
    state.counters["page_p50_ms"] = percentile(latencies, 0.5);
    state.counters["page_p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(BM_PageServedWhileClientsMisbehave)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    default_to_offscreen_and_silent();
    QApplication application(argc, argv);
    QTemporaryDir home;
    // HOME points into the temporary folder, so the console's files go there and are removed with
    // it.
    qputenv("HOME", home.path().toUtf8());
    auto root = std::make_unique<QWidget>();
    AppContext ctx{*settle_program_paths(home.path()), BuildSettings::from_build(), detect_components(),
                   silent_dialogs()};
    ctx.start_tutorial = false;
    ctx.start_update_check = false;
    auto app = std::make_unique<QELBingoApp>(root.get(), std::move(ctx));
    app->players().listen_for_test();
    app->players().set_addresses_for_test({QStringLiteral("127.0.0.1")});
    app->players().set_phones_on(true);
    g_app = app.get();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared before the console is destroyed, and the console goes before the widget it was
    // given.
    g_app = nullptr;
    app.reset();
    root.reset();
    return 0;
}
