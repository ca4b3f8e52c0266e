// The update check, question, download window and unpacking, through the application object against
// a local update host.
#include "tests/support/fake_hosts.h"
#include "tests/support/zip_maker.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/online.h"
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Drives the whole update path through a real application harness: each test serves a manifest,
// and sometimes an archive, from a local FakeHost, builds an app whose constructor starts the
// update check, and scripts the answers in the dialog recorder. The recorder's shown list,
// filtered by kind ("yes_no", "info", "error", "open"), is the main evidence, along with files
// checked under the home Desktop. The helpers build apps and serve content: serve_slowly splits an
// archive into timed pieces so the download window's label and bar can be sampled between them.
// The tests pin down the timing, progress reporting, unpacking bounds and shutdown behaviour.
const QString QUESTION_TEXT =
    QStringLiteral("A new version of QEL Spinmark (v%1) is available!\n\nWould you like to download it now?");
const QString DONE_TEXT =
    QStringLiteral("The new version has been downloaded and extracted to your Desktop!\n\nPlease "
                   "close this app, delete it, and replace it with the new version in the "
                   "folder that just opened.");

// Each call yields a separate harness with the check switched on, so one test can run several
// checks at once against different manifest paths.
std::unique_ptr<AppHarness> app_checking(const QString& manifest_url) {
    AppOptions o;
    o.start_update_check = true;
    o.settings.update_check_url = manifest_url;
    return std::make_unique<AppHarness>(o);
}

// Downloads and unpacked folders land here, so tests seed and inspect files at these paths
// directly.
QString desktop() {
    return QDir::homePath() + "/Desktop";
}

void serve_manifest(FakeHost& host, const std::string& path, const std::string& body, int status = 200) {
    // body and status are captured by value because the handler runs later, on the server's
    // thread, after this function has returned.
    host.server().Get(path, [body, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
    });
}

// Serves an archive in a few pieces with pauses, so the window's states can be watched.
void serve_slowly(FakeHost& host, const std::string& path, const QByteArray& bytes, bool with_length,
                  int pause_ms) {
    // The host is captured by reference, so it must outlive every request; each test declares its
    // FakeHost before the apps that use it.
    host.server().Get(
        path, [&host, bytes, with_length, pause_ms](const httplib::Request&, httplib::Response& res) {
            // Shared so the bytes outlive the handler call; the content provider is invoked after
            // the handler returns, and each copy of write holds a reference.
            auto data = std::make_shared<std::string>(bytes.toStdString());
            // At most four pieces: for 10 bytes the piece is 10/4+1 = 3, so the writes are 3, 3, 3
            // and 1 bytes.
            const size_t piece = std::max<size_t>(1, data->size() / 4 + 1);
            // Called repeatedly with the offset already sent; once the offset reaches the end, it
            // signals completion and returns true.
            auto write = [&host, data, piece, pause_ms](size_t offset, httplib::DataSink& sink) {
                if (offset >= data->size()) {
                    sink.done();
                    return true;
                }
                // The pause comes before every piece, including the first, so the window stays in
                // its starting state for at least pause_ms.
                host.stall_ms(pause_ms);
                // A false return from the sink ends the response, so a client that disconnects
                // stops further writes.
                return sink.write(data->data() + offset, std::min(piece, data->size() - offset));
            };
            // With a length the client receives a Content-Length and can compute a percentage; the
            // chunked form gives it none, which the no-length test relies on.
            if (with_length)
                res.set_content_provider(
                    data->size(), "application/zip",
                    [write](size_t offset, size_t, httplib::DataSink& sink) { return write(offset, sink); });
            else
                res.set_chunked_content_provider("application/zip", write);
        });
}

// Only a strictly newer, well-formed version from a successful JSON answer may raise the question.
// "6.8.1" and "6.8" are not newer than the running version, "v6.9" and "6..9" are malformed, the
// 500 and HTML answers are rejected, and the silent host answers too late.
TEST(UpdateCheck, NoQuestionUnlessANewerVersionAnswersInTime) {
    FakeHost host;
    serve_manifest(host, "/same/update.json", R"({"version": "6.8.1", "url": "x"})");
    serve_manifest(host, "/older/update.json", R"({"version": "6.8", "url": "x"})");
    serve_manifest(host, "/letter/update.json", R"({"version": "v6.9", "url": "x"})");
    serve_manifest(host, "/dots/update.json", R"({"version": "6..9", "url": "x"})");
    serve_manifest(host, "/status/update.json", R"({"version": "9.9.9", "url": "x"})", 500);
    serve_manifest(host, "/notjson/update.json", "<html>9.9.9</html>");
    host.server().Get("/silent/update.json", [&](const httplib::Request&, httplib::Response& res) {
        host.stall_ms(7500);
        res.set_content(R"({"version": "9.9.9", "url": "x"})", "application/json");
    });
    std::vector<std::unique_ptr<AppHarness>> apps;
    for (const char* p : {"same", "older", "letter", "dots", "status", "notjson", "silent"})
        apps.push_back(app_checking(host.base() + "/" + p + "/update.json"));
    // Six of the seven hosts answer at once; the silent one is still stalling and is not counted.
    ASSERT_TRUE(wait_until([&] { return host.seen().size() >= 6; }, 5000));
    // Gives any answer that was accepted time to pass the two-second delay before the question, so
    // a wrongly accepted case would show a box here.
    pump_events(5000 + 2600);
    for (auto& a : apps)
        EXPECT_TRUE(a->dialogs->shown.empty()) << a->dialogs->shown.front().title.toStdString();
}

// Also shows that versions compare by number per component: "6.10.0" is newer, although as text it
// sorts before "6.8.1".
TEST(UpdateCheck, QuestionComesTwoSecondsAfterTheAnswer) {
    FakeHost host;
    QElapsedTimer clock;
    // Atomic because the handler writes it on the server thread while the test thread reads it.
    std::atomic<qint64> answered_ms{-1};
    host.server().Get("/update.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version": "6.10.0", "url": "http://127.0.0.1:9/none.zip"})", "application/json");
        answered_ms = clock.elapsed();
    });
    clock.start();
    auto app = app_checking(host.base() + "/update.json"); // the constructor starts the check and returns
    const qint64 constructed_ms = clock.elapsed();
    // The check runs in the background; a constructor that waited for the answer would exceed this
    // bound.
    EXPECT_LT(constructed_ms, 1500);
    ASSERT_TRUE(wait_until([&] { return !app->dialogs->shown.empty(); }, 6000));
    const qint64 asked_ms = clock.elapsed();
    ASSERT_GE(answered_ms.load(), 0);
    // A delay of two seconds, with a lower bound 50 ms short and a loose upper bound for timer and
    // scheduling slack.
    EXPECT_GE(asked_ms - answered_ms, 1950);
    EXPECT_LE(asked_ms - answered_ms, 3500);
    EXPECT_TRUE(app->dialogs->saw("yes_no", "Update Available", QUESTION_TEXT.arg("6.10.0")));
    // No means nothing more happens.
    pump_events(300);
    // The recorder's default reply is No, so the only box is the question, and the archive URL is
    // never requested.
    EXPECT_EQ(app->dialogs->shown.size(), 1u);
    EXPECT_EQ(host.count_seen("GET /none.zip"), 0);
}

// Checks the full successful path: window layout, monotonic progress up to 100, status text
// matching bar values, the folder opened once, then the info box, the archive removed and the
// members unpacked into a versioned folder.
TEST(UpdateDownload, ProgressUnpackAndFinish) {
    FakeHost host;
    const QByteArray zip = make_zip(
        {{"QEL Music Bingo/readme.txt", "new version"}, {"QEL Music Bingo/app.bin", QByteArray(40000, 'b')}});
    serve_manifest(host, "/update.json",
                   R"({"version": "6.9.0", "url": ")" + host.base().toStdString() + R"(/u.zip"})");
    serve_slowly(host, "/u.zip", zip, true, 150);
    // An earlier download of the same version: members are replaced, the host's own files stay.
    const QString folder = desktop() + "/QEL_Update_v6.9.0";
    // The old readme is longer than the new one, so content left over from an in-place overwrite
    // would show; the file must be replaced whole.
    write_file(folder + "/QEL Music Bingo/readme.txt", "old version text that is longer");
    write_file(folder + "/notes.txt", "mine");
    // A stale archive at the download path must be overwritten and then removed once unpacking
    // finishes.
    write_file(desktop() + "/QEL_Music_Bingo_Update.zip", "stale");

    auto app = app_checking(host.base() + "/update.json");
    // Scripted before the question arrives; the recorder replies Yes when it is asked.
    app->dialogs->answer(true);
    std::vector<int> values;
    QStringList texts;
    ASSERT_TRUE(wait_until([&] { return !!(*app)->online().update_window(); }, 6000));
    QDialog* window = (*app)->online().update_window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Downloading Update"));
    EXPECT_TRUE(window->isModal());
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 0);
    QLabel* status = nullptr;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Starting..."))
            status = l;
    ASSERT_NE(status, nullptr);
    bool heading = false;
    for (QLabel* l : window->findChildren<QLabel*>())
        heading = heading || l->text() == QStringLiteral("Downloading v6.9.0...");
    EXPECT_TRUE(heading);
    // Connected only after the window is found, so values holds changes from that point; the first
    // expected value, 0, was checked directly above.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    // The window is destroyed when the download finishes, so a guarded pointer keeps the polling
    // lambda from reading a deleted label.
    QPointer<QLabel> watched = status;
    ASSERT_TRUE(wait_until(
        [&] {
            // Sampled on each poll, recording only changes, so texts is the sequence of distinct
            // statuses the test observed.
            if (watched && (texts.isEmpty() || texts.back() != watched->text()))
                texts << watched->text();
            return app->dialogs->saw("info", "Update Downloaded", DONE_TEXT);
        },
        10000));
    EXPECT_FALSE((*app)->online().update_window());
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Each text seen matches a bar value (the last ones may come and go within one batch of posts).
    EXPECT_EQ(texts.front(), QStringLiteral("Starting..."));
    for (const QString& t : texts.mid(1))
        EXPECT_NE(std::find(values.begin(), values.end(), t.section('%', 0, 0).toInt()), values.end())
            << t.toStdString();
    // Every text after "Starting..." has the form "<digits>% Complete".
    EXPECT_TRUE(texts.mid(1).filter(QRegularExpression("^\\d+% Complete$")).size() == texts.size() - 1);
    // The folder is shown, then the box; the archive is gone, the unpacked files are there.
    auto opens = app->dialogs->of_kind("open");
    ASSERT_EQ(opens.size(), 1u);
    // Compared as canonical paths, so different spellings of the same existing folder are equal.
    EXPECT_EQ(QFileInfo(opens[0].text).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(app->dialogs->shown.back().title, QStringLiteral("Update Downloaded"));
    EXPECT_FALSE(QFileInfo::exists(desktop() + "/QEL_Music_Bingo_Update.zip"));
    EXPECT_EQ(read_file(folder + "/QEL Music Bingo/readme.txt"), QByteArray("new version"));
    EXPECT_EQ(read_file(folder + "/notes.txt"), QByteArray("mine"));
    EXPECT_EQ(read_file(folder + "/QEL Music Bingo/app.bin").size(), 40000);
}

// With a chunked answer there is no total size: the bar never moves, the status stays
// "Starting...", and the download still completes. The version "7", with a single component, is
// accepted and names the folder.
TEST(UpdateDownload, WithoutLengthTheWindowKeepsItsFirstState) {
    FakeHost host;
    serve_manifest(host, "/update.json",
                   R"({"version": "7", "url": ")" + host.base().toStdString() + R"(/u.zip"})");
    serve_slowly(host, "/u.zip", make_zip({{"a.txt", "a"}}), false, 150);
    auto app = app_checking(host.base() + "/update.json");
    app->dialogs->answer(true);
    ASSERT_TRUE(wait_until([&] { return !!(*app)->online().update_window(); }, 6000));
    QPointer<QDialog> window = (*app)->online().update_window();
    auto* bar = window->findChild<QProgressBar*>();
    int changes = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int) { ++changes; });
    QStringList seen;
    ASSERT_TRUE(wait_until(
        [&] {
            if (window)
                for (QLabel* l : window->findChildren<QLabel*>())
                    if (!l->text().startsWith("Downloading v") && !seen.contains(l->text()))
                        seen << l->text();
            return app->dialogs->saw("info", "Update Downloaded", DONE_TEXT);
        },
        10000));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(seen, QStringList{"Starting..."});
    EXPECT_EQ(read_file(desktop() + "/QEL_Update_v7/a.txt"), QByteArray("a"));
}

TEST(UpdateDownload, FailuresGiveTheUpdateErrorBox) {
    FakeHost host;
    host.server().Get("/errorpage.zip", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    serve_manifest(host, "/page/update.json",
                   R"({"version": "6.9", "url": ")" + host.base().toStdString() + R"(/errorpage.zip"})");
    serve_manifest(host, "/nourl/update.json", R"({"version": "6.9.1"})");
    serve_manifest(host, "/file/update.json", R"({"version": "6.9.2", "url": "file:///etc/hostname"})");

    auto page = app_checking(host.base() + "/page/update.json");
    page->dialogs->answer(true);
    ASSERT_TRUE(wait_until([&] { return !page->dialogs->of_kind("error").empty(); }, 8000));
    auto err = page->dialogs->of_kind("error").front();
    EXPECT_EQ(err.title, QStringLiteral("Update Error"));
    EXPECT_TRUE(err.text.startsWith(QStringLiteral("Failed to download update: "))) << err.text.toStdString();
    // The message must carry a reason after the fixed prefix, not the prefix alone.
    EXPECT_GT(err.text.size(), QStringLiteral("Failed to download update: ").size());
    EXPECT_TRUE(wait_until([&] { return !(*page)->online().update_window(); }, 2000));
    // The saved error page stays for the host to look at; nothing was opened or announced.
    EXPECT_EQ(read_file(desktop() + "/QEL_Music_Bingo_Update.zip"),
              QByteArray("<html><body>Not Found</body></html>"));
    EXPECT_TRUE(page->dialogs->of_kind("open").empty());
    EXPECT_TRUE(page->dialogs->of_kind("info").empty());

    // Each case gets its own app, declared inside the loop, so it is destroyed before the next
    // case starts.
    for (const char* which : {"nourl", "file"}) {
        auto app = app_checking(host.base() + "/" + which + "/update.json");
        app->dialogs->answer(true);
        ASSERT_TRUE(wait_until([&] { return !app->dialogs->of_kind("error").empty(); }, 8000)) << which;
        EXPECT_EQ(app->dialogs->of_kind("error").front().title, QStringLiteral("Update Error"));
        EXPECT_TRUE(app->dialogs->of_kind("info").empty());
    }
}

// Member names that climb with "..", start at the root or a drive letter are written inside the
// update folder under their last name, and the symbolic link entry (mode 0120777) is not written.
// No other file under home changes.
TEST(UpdateDownload, HostileArchiveWritesNothingOutsideItsFolder) {
    FakeHost host;
    serve_manifest(host, "/update.json",
                   R"({"version": "6.9.0", "url": ")" + host.base().toStdString() + R"(/u.zip"})");
    const QByteArray zip = make_zip({{"../../outside_home.txt", "x"},
                                     {"../on_desktop.txt", "x"},
                                     {"/tmp_abs.txt", "x"},
                                     {"C:\\drive.txt", "x"},
                                     {"ok/inside.txt", "fine"},
                                     {"ok/link", "../../../..", 0120777}});
    // A pause of zero sends the pieces as fast as the client reads them.
    serve_slowly(host, "/u.zip", zip, true, 0);
    auto app = app_checking(host.base() + "/update.json");
    // Taken after the app starts but before Yes is scripted; nothing is downloaded until the
    // question is answered.
    const QStringList home_before = files_under(QDir::homePath());
    app->dialogs->answer(true);
    ASSERT_TRUE(wait_until([&] { return !app->dialogs->of_kind("info").empty(); }, 10000));
    QStringList added;
    for (const QString& e : files_under(QDir::homePath()))
        if (!home_before.contains(e))
            added << e;
    // Drops entries inside the update folder, leaving the folder itself as the only new entry
    // expected elsewhere under home.
    added = added.filter(QRegularExpression("^(?!Desktop/QEL_Update_v6\\.9\\.0/)"));
    EXPECT_EQ(added, QStringList{"Desktop/QEL_Update_v6.9.0"});
    // "ok/link" is missing from the listing, and each escaping name is reduced to its last
    // component inside the folder.
    EXPECT_EQ(files_under(desktop() + "/QEL_Update_v6.9.0"),
              (QStringList{"drive.txt", "ok", "ok/inside.txt", "on_desktop.txt", "outside_home.txt",
                           "tmp_abs.txt"}));
}

// An archive of a few kilobytes that unpacks to megabytes: the bound (made 1 MB here) stops it with
// the error box; the member unpacked before stays and nothing else is made.
TEST(UpdateDownload, AnArchiveThatUnpacksPastTheBoundStopsWithTheErrorBox) {
    FakeHost host;
    serve_manifest(host, "/update.json",
                   R"({"version": "6.9.0", "url": ")" + host.base().toStdString() + R"(/u.zip"})");
    const QByteArray zip = make_zip({{"QEL Music Bingo/readme.txt", "new version"},
                                     {"QEL Music Bingo/bomb.bin", QByteArray(3000000, '\0')},
                                     {"QEL Music Bingo/after.txt", "never"}});
    // Three megabytes of zeros compress to a few kilobytes, so the size on the wire says nothing
    // about the size once unpacked.
    ASSERT_LT(zip.size(), 20000);
    serve_slowly(host, "/u.zip", zip, true, 0);
    auto app = app_checking(host.base() + "/update.json");
    (*app)->online().limits().unpack.max_total_bytes = 1000000;
    const QStringList home_before = files_under(QDir::homePath());
    app->dialogs->answer(true);
    ASSERT_TRUE(wait_until([&] { return !app->dialogs->of_kind("error").empty(); }, 10000));
    EXPECT_TRUE(
        app->dialogs->saw("error", "Update Error",
                          "Failed to download update: The update would unpack to more than 1 MB in all."));
    EXPECT_TRUE(app->dialogs->of_kind("info").empty());
    EXPECT_TRUE(app->dialogs->of_kind("open").empty());
    QStringList added;
    for (const QString& e : files_under(QDir::homePath()))
        if (!home_before.contains(e))
            added << e;
    // The archive itself stays, readme.txt before the large member is kept, and neither bomb.bin
    // nor after.txt appears.
    EXPECT_EQ(added, (QStringList{"Desktop/QEL_Music_Bingo_Update.zip", "Desktop/QEL_Update_v6.9.0",
                                  "Desktop/QEL_Update_v6.9.0/QEL Music Bingo",
                                  "Desktop/QEL_Update_v6.9.0/QEL Music Bingo/readme.txt"}));
}

// Closing the window does not cancel the download, which still reaches the success box. Destroying
// the app mid-download must leave the worker's later progress posts with no receiver.
TEST(UpdateDownload, GoesOnWhenTheWindowClosesAndDropsPostsWhenTheAppGoes) {
    FakeHost host;
    serve_manifest(host, "/update.json",
                   R"({"version": "6.9.0", "url": ")" + host.base().toStdString() + R"(/u.zip"})");
    serve_slowly(host, "/u.zip", make_zip({{"a.txt", QByteArray(20000, 'a')}}), true, 200);
    auto app = app_checking(host.base() + "/update.json");
    app->dialogs->answer(true);
    ASSERT_TRUE(wait_until([&] { return !!(*app)->online().update_window(); }, 6000));
    (*app)->online().update_window()->close();
    ASSERT_TRUE(wait_until([&] { return app->dialogs->saw("info", "Update Downloaded", DONE_TEXT); }, 10000));

    // The application goes while a download runs: the worker finishes into nothing.
    auto second = app_checking(host.base() + "/update.json");
    second->dialogs->answer(true);
    ASSERT_TRUE(wait_until([&] { return (*second)->online().update_window(); }, 6000));
    second.reset();
    // Gives the worker time to finish into the destroyed app; reaching SUCCEED without a crash is
    // the pass condition.
    pump_events(1500);
    SUCCEED();
}
} // namespace
