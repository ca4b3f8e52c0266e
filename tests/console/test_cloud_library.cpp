// The cloud game library dialog and download, through the application object against a fake Drive.
#include "console/cloud_library_dialog.h"
#include "tests/support/fake_hosts.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/show_settings_store.h"
#include "console/online.h"
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace {
using json = nlohmann::ordered_json;
// The fake Drive checks the API key and the root folder id in every request against these two
// settings, so the application and the fake agree without the test spelling out either value.
const QString KEY = AppOptions::local_settings().drive_api_key;
const QString ROOT_ID = AppOptions::local_settings().drive_folder_id;
// A template: `arg` puts the game's listed name in place of %1, as in `STEP2.arg("Pop Hits")`.
const QString STEP2 =
    QStringLiteral("Download Complete: %1\n\nNow Step 2 is Add Folder.\n\nClick the '+ ADD FOLDER' "
                   "button.\n\nThe folder location "
                   "will automatically open for you so you can easily select the game you just downloaded.");

// One file in a fake game folder, built by aggregate initialisation in field order. For example,
// `{"a3", "LOUD.MP3", "", "three", 403, 200}` fails the API content call with 403 but serves
// "three" from the direct-download endpoint.
struct FakeFile {
    std::string id, name, mime;
    QByteArray content;
    int content_status = 200;  // of the API content call
    int fallback_status = 404; // of the direct-download call; it serves `content` when 200
    // Of the API content call, with the full Content-Length: drop the connection after this many
    // bytes, or stop sending after this many (until the host stops). -1: neither.
    int cut_after = -1;
    // Both limits act only when `content_status` is 200. When both are set, `serve_broken` takes
    // `cut_after`.
    int stall_after = -1;
};

// A fake Drive: the root folder's game listing, each game folder's files and their contents. Every
// listing call is checked for its exact query parameters; a wrong one gets status 400.
class FakeDrive {
  public:
    // The root listing's entries in the order `add_game` appended them. `ordered_json` also keeps
    // each entry's keys in insertion order.
    json games = json::array();
    // Maps a folder id to its files. A key is matched against folder-listing queries, and `find`
    // searches every folder for a file id.
    std::map<std::string, std::vector<FakeFile>> folders;
    // Atomic because the server's handler threads read these delays while the test thread sets
    // them.
    std::atomic<int> listing_delay_ms{0};
    std::atomic<int> content_delay_ms{0};
    // Last, so it stops before the answers its handlers read are destroyed.
    FakeHost host;

    // Registers three routes: listings, API content by file id, and the direct-download `/uc`
    // endpoint. Any request that misses what a route expects gets status 400.
    FakeDrive() {
        // One route serves both the root listing and each folder's listing; only the `q` parameter
        // tells them apart.
        host.server().Get("/drive/v3/files", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string key = KEY.toStdString();
            const std::string q = req.get_param_value("q");
            const std::string root_q = "'" + ROOT_ID.toStdString() +
                                       "' in parents and mimeType='application/vnd.google-apps.folder'";
            // Besides exact values, exactly four parameters are required. An extra or missing
            // parameter falls through to the 400 at the end.
            if (q == root_q && req.get_param_value("pageSize") == "1000" &&
                req.get_param_value("fields") == "files(id,name,createdTime)" &&
                req.get_param_value("key") == key && req.params.size() == 4) {
                // The answer is held back here. With `listing_delay_ms` at 60000, nothing is sent
                // before the application's own stall limit runs out.
                host.stall_ms(listing_delay_ms);
                res.set_content(json{{"files", games}}.dump(), "application/json");
                return;
            }
            // A folder listing matches only if `q` names one of the keys in `folders` and the
            // other three parameters are exact.
            for (const auto& [id, files] : folders) {
                if (q == "'" + id + "' in parents" &&
                    req.get_param_value("fields") == "files(id,name,mimeType)" &&
                    req.get_param_value("pageSize") == "1000" && req.get_param_value("key") == key &&
                    req.params.size() == 4) {
                    json list = json::array();
                    for (const auto& f : files) {
                        json e{{"id", f.id}, {"name", f.name}};
                        // An empty `mime` leaves `mimeType` out of the entry. The application then
                        // has only the name to decide by, as with "quiet.Ogg".
                        if (!f.mime.empty())
                            e["mimeType"] = f.mime;
                        list.push_back(e);
                    }
                    res.set_content(json{{"files", list}}.dump(), "application/json");
                    return;
                }
            }
            // Nothing matched, so the answer is 400 with no body.
            res.status = 400;
        });
        // The regex captures the file id as `matches[1]`. A path with a further slash does not
        // match this route.
        host.server().Get(R"(/drive/v3/files/([^/]+))",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              const FakeFile* f = find(req.matches[1]);
                              // A content call must ask for `alt=media` and carry the key;
                              // otherwise it gets 400 even when the file exists.
                              if (!f || req.get_param_value("alt") != "media" ||
                                  req.get_param_value("key") != KEY.toStdString()) {
                                  res.status = 400;
                                  return;
                              }
                              // Every content call waits for `content_delay_ms` before its status
                              // is set. This is how tests keep a download in flight while they
                              // close the dialog or the application.
                              host.stall_ms(content_delay_ms);
                              res.status = f->content_status;
                              if (f->content_status == 200 && (f->cut_after >= 0 || f->stall_after >= 0))
                                  serve_broken(res, *f);
                              else if (f->content_status == 200)
                                  serve_bytes(res, f->content, true, "audio/mpeg");
                              else
                                  res.set_content("{\"error\": \"denied\"}", "application/json");
                          });
        // The direct-download fallback takes the id as a parameter and must not carry the key. A
        // request that sends the key here is refused with 400.
        host.server().Get("/uc", [this](const httplib::Request& req, httplib::Response& res) {
            const FakeFile* f = find(req.get_param_value("id"));
            if (!f || req.get_param_value("export") != "download" || req.has_param("key")) {
                res.status = 400;
                return;
            }
            // `fallback_status` defaults to 404, so only files that set it to 200 can be fetched
            // this way.
            res.status = f->fallback_status;
            if (f->fallback_status == 200)
                serve_bytes(res, f->content, false, "audio/mpeg");
            else
                res.set_content("<html>no</html>", "text/html");
        });
    }

    // Announces the whole file, then sends only its beginning and drops or stalls the connection.
    void serve_broken(httplib::Response& res, const FakeFile& f) {
        // The bytes are copied into a shared string, so the provider lambda, which runs after this
        // method returns, owns the data it sends.
        auto data = std::make_shared<std::string>(f.content.toStdString());
        const bool cut = f.cut_after >= 0;
        // The byte count at which sending stops; `cut` chooses between dropping the connection and
        // stalling there.
        const size_t sent = static_cast<size_t>(cut ? f.cut_after : f.stall_after);
        // The full size is announced as the content length, so the client expects more bytes than
        // it will receive.
        res.set_content_provider(data->size(), "audio/mpeg",
                                 [this, data, cut, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Sends chunks of at most 4096 bytes up to `sent`. With
                                     // `sent` 5000: offset 0 gets 4096 bytes, offset 4096 gets
                                     // 904, and offset 5000 reaches the stop.
                                     if (offset < sent)
                                         return sink.write(data->data() + offset,
                                                           std::min<size_t>(sent - offset, 4096));
                                     // In the stall case, `stall_ms(60000)` blocks the handler
                                     // before it returns false; by the FakeFile comment, the stall
                                     // lasts until the host stops.
                                     if (!cut)
                                         host.stall_ms(60000);
                                     return false; // drops the connection
                                 });
    }

    // A linear search over all folders. It returns a pointer into a folder's vector, or nullptr
    // when no file has the id, which each route turns into a 400.
    const FakeFile* find(const std::string& id) const {
        for (const auto& [folder, files] : folders)
            for (const auto& f : files)
                if (f.id == id)
                    return &f;
        return nullptr;
    }
    // `createdTime` is added only when given, so some entries have no time at all, as "ABBA Gold"
    // with id F2.
    void add_game(const std::string& id, const std::string& name, const std::string& time = "") {
        json e{{"id", id}, {"name", name}};
        if (!time.empty())
            e["createdTime"] = time;
        games.push_back(e);
    }
    // Counts content calls for one file id. The pattern runs up to the start of the query string
    // after the id.
    int content_calls(const std::string& id) const {
        return host.count_seen("GET /drive/v3/files/" + id + "?");
    }

    // Both the API base and the download base point at this host, so listing, content and fallback
    // calls all reach the fake.
    AppOptions options() const {
        AppOptions o;
        o.settings.drive_api_base = host.base();
        o.settings.drive_download_base = host.base();
        return o;
    }
};

// One key stroke at a time, as the host types.
void type_into(QLineEdit* field, const QString& text) {
    // Inserts one character per call, so the search filter sees each intermediate text as it would
    // from typing.
    for (const QChar c : text)
        field->insert(QString(c));
}

// Asks the application to open the dialog, then casts its dialog; the result is nullptr if there
// is no dialog or it has another type.
CloudLibraryDialog* open_dialog(AppHarness& app) {
    app->online().sync_cloud_library();
    return qobject_cast<CloudLibraryDialog*>(app->online().cloud_dialog());
}

// The download button is enabled only once the listing has arrived and no download runs, so its
// enabled state stands for Ready. The wait gives up after 5 s.
bool wait_ready(CloudLibraryDialog* d) {
    return wait_until([&] { return d->btn_download->isEnabled(); }, 5000);
}

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Checks the text and the title of every box shown so far, so a reason that quotes a request URL
// would fail here.
void expect_no_key_shown(const AppHarness& app) {
    for (const auto& s : app.dialogs->shown) {
        EXPECT_FALSE(s.text.contains(KEY)) << s.text.toStdString();
        EXPECT_FALSE(s.title.contains(KEY));
    }
}

// Five listed games, two of them named "ABBA Gold", with the listing held back 400 ms so the
// Loading state can be checked first.
TEST(CloudDialog, LoadingThenReadyWithSearchAndSort) {
    FakeDrive drive;
    drive.add_game("F1", "beatles night", "2024-03-01T10:00:00.000Z");
    drive.add_game("F2", "ABBA Gold");
    drive.add_game("F3", "Zeppelin", "2024-05-01T10:00:00.000Z");
    drive.add_game("F4", "abba remixes", "2024-03-01T10:00:00.000Z");
    // When two entries share a name, the choice shows it once. `cloud_map` keeps the later-listed
    // id, F5, as checked below.
    drive.add_game("F5", "ABBA Gold",
                   "2023-01-01T00:00:00.000Z"); // same name: the later id, the earlier place
    drive.listing_delay_ms = 400;
    AppHarness app(drive.options());
    CloudLibraryDialog* d = open_dialog(app);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Zeved Arid"));
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(d->parentWidget(), app.root.get());
    EXPECT_EQ(d->size(), QSize(550, 420));
    EXPECT_EQ(d->status_line->text(), QStringLiteral("Loading folders..."));
    EXPECT_FALSE(d->choice_box->isEnabled());
    EXPECT_FALSE(d->btn_download->isEnabled());
    EXPECT_EQ(d->btn_download->text(), QStringLiteral("DOWNLOAD SELECTED"));
    EXPECT_TRUE(d->sort_alphabetical->isChecked());
    EXPECT_EQ(d->search_field->accessibleName(), QStringLiteral("\U0001F50D Search Games:"));
    // Every focusable child visible in the dialog must carry an accessible name.
    for (QWidget* w : d->findChildren<QWidget*>()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(d)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }

    // Typing before the list arrives changes nothing.
    type_into(d->search_field, "abba");
    EXPECT_EQ(d->choice_box->count(), 0);
    d->search_field->clear();

    ASSERT_TRUE(wait_ready(d));
    EXPECT_EQ(d->status_line->text(), QStringLiteral("Search or select a game and click download."));
    EXPECT_EQ(d->progress_bar->value(), 0);
    EXPECT_TRUE(d->choice_box->isEnabled());
    EXPECT_FALSE(d->choice_box->isEditable());
    // The alphabetical order is case-sensitive by character code: "Z" (90) sorts before "a" (97),
    // so "Zeppelin" comes between "ABBA Gold" and "abba remixes".
    EXPECT_EQ(items(d->choice_box), (QStringList{"ABBA Gold", "Zeppelin", "abba remixes", "beatles night"}));
    EXPECT_EQ(d->choice_box->currentText(), QStringLiteral("ABBA Gold"));
    EXPECT_EQ(d->cloud_map.get("ABBA Gold")->id, QStringLiteral("F5"));

    // Search trims the typed text and ignores case, so "  ABba " matches both ABBA names and
    // nothing else.
    type_into(d->search_field, "  ABba ");
    EXPECT_EQ(items(d->choice_box), (QStringList{"ABBA Gold", "abba remixes"}));
    // Newest first: "abba remixes" (2024-03) comes ahead of "ABBA Gold", whose kept entry is F5
    // from 2023.
    d->sort_newest->click();
    EXPECT_EQ(items(d->choice_box), (QStringList{"abba remixes", "ABBA Gold"}));
    d->search_field->clear();
    // Zeppelin (2024-05) leads. "beatles night" and "abba remixes" share a time and stay in
    // listing order, F1 before F4.
    EXPECT_EQ(items(d->choice_box), (QStringList{"Zeppelin", "beatles night", "abba remixes", "ABBA Gold"}));
    type_into(d->search_field, "no such game");
    EXPECT_EQ(d->choice_box->count(), 0);
    EXPECT_EQ(d->choice_box->currentText(), QString());
    // With no current item, DOWNLOAD warns over the dialog and the dialog stays Ready.
    d->btn_download->click();
    EXPECT_TRUE(app.dialogs->saw("warning", "Warning", "Please select a valid game from the list."));
    EXPECT_EQ(app.dialogs->shown.back().parent, d);
    EXPECT_TRUE(d->btn_download->isEnabled()); // still Ready
    // Searching and re-sorting work on the list already fetched; only one listing request was
    // made.
    EXPECT_EQ(drive.host.count_seen("GET /drive/v3/files?"), 1);
    d->close();
}

const QString UNREACHABLE = QStringLiteral("The official game library cannot be reached.\n\n");

// A failed listing says so, with the reason and never the key, over the dialog, then closes it.
void expect_unreachable_then_closed(AppHarness& app, QPointer<CloudLibraryDialog>& d, const QString& reason) {
    // Waits for the QPointer to go null, meaning the dialog object was deleted, not just hidden.
    ASSERT_TRUE(wait_until([&] { return d.isNull(); }, 8000));
    ASSERT_EQ(app.dialogs->shown.size(), 1u);
    const ShownDialog& box = app.dialogs->shown.front();
    EXPECT_EQ(box.kind, QStringLiteral("warning"));
    EXPECT_EQ(box.title, QStringLiteral("Game Library"));
    EXPECT_TRUE(box.text.startsWith(UNREACHABLE)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(reason)) << box.text.toStdString();
    // Some reason always follows the fixed prefix, even in the case that passes an empty `reason`.
    EXPECT_GT(box.text.size(), UNREACHABLE.size());
    EXPECT_NE(box.parent, app.root.get()); // over the dialog, still open then
    expect_no_key_shown(app);
}

TEST(CloudDialog, ListingFailureWarnsThenClosesAndNoFilesIsAnEmptyChoice) {
    // No server listens, so the reason is whatever the failed connection gives. An empty `reason`
    // accepts any text.
    AppHarness down; // nothing listens on the default addresses
    QPointer<CloudLibraryDialog> d = open_dialog(down);
    expect_unreachable_then_closed(down, d, QString());

    // The handler sets no status, so httplib answers 200, but the body is HTML rather than a JSON
    // object.
    FakeHost bad;
    bad.server().Get("/drive/v3/files", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>quota</html>", "text/html");
    });
    AppOptions o;
    o.settings.drive_api_base = bad.base();
    AppHarness garbled(o);
    QPointer<CloudLibraryDialog> g = open_dialog(garbled);
    expect_unreachable_then_closed(garbled, g, QStringLiteral("The listing answer is not a JSON object."));

    FakeDrive stalled;
    stalled.add_game("G1", "Never");
    stalled.listing_delay_ms = 60000; // sends nothing until it stops
    AppHarness waiting(stalled.options());
    // The application's stall limit, 300 ms, runs out long before the fake's 60 s hold, so the
    // stall ends the listing.
    waiting->online().limits().drive_stall_ms = 300;
    QPointer<CloudLibraryDialog> w = open_dialog(waiting);
    expect_unreachable_then_closed(waiting, w, QStringLiteral("stalled"));

    // A JSON object with no "files" array counts as an empty library, not as a failure.
    FakeHost empty;
    empty.server().Get("/drive/v3/files", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403; // the status is not examined
        res.set_content(R"({"error": {"message": "forbidden"}})", "application/json");
    });
    // `o` is reused from the garbled case; only the API base changes.
    o.settings.drive_api_base = empty.base();
    AppHarness none(o);
    CloudLibraryDialog* n = open_dialog(none);
    // An empty listing still reaches Ready, and DOWNLOAD then gives the same warning as a failed
    // search.
    ASSERT_TRUE(wait_ready(n));
    EXPECT_EQ(n->choice_box->count(), 0);
    n->btn_download->click();
    EXPECT_TRUE(none.dialogs->saw("warning", "Warning", "Please select a valid game from the list."));
    n->close();
}

// Records each text the status line is painted with; the dialog repaints at once on every update.
// The label is watched as a QObject: while it is being destroyed it is no QLabel any more, so a
// QPointer<QLabel> must not even be compared then (a cast to a type the object no longer has).
class PaintedTexts : public QObject {
  public:
    // The filter goes on the label itself. `watched_` tracks it as a QObject, and `label_` is used
    // to read its text.
    explicit PaintedTexts(QLabel* label) : watched_(label), label_(label) { label->installEventFilter(this); }
    // The filter is removed only if the label still exists; a deleted label has already dropped
    // it.
    ~PaintedTexts() override {
        if (watched_)
            watched_->removeEventFilter(this);
    }
    QStringList texts;
    // Records a text only on a paint event, and only when it differs from the last one, so
    // repaints of the same status collapse into one entry.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A paint event reaches only a living label.
        if (event->type() == QEvent::Paint && watched == watched_.data() &&
            (texts.isEmpty() || texts.back() != label_->text()))
            texts << label_->text();
        // Returning false lets the paint go on to the label.
        return false;
    }

  private:
    QPointer<QObject> watched_;
    QLabel* label_; // read only while it paints
};

// Times are counted from the DOWNLOAD click; -1 means the moment was never seen.
struct Downloaded {
    std::vector<int> progress;
    QStringList statuses;
    qint64 closed_ms = -1, step2_ms = -1;
};

// Picks `game` in an open, ready dialog, downloads it and waits for the end (a box or the close).
Downloaded download_game(AppHarness& app, const QString& game, const std::function<bool()>& done) {
    Downloaded out;
    CloudLibraryDialog* d = open_dialog(app);
    EXPECT_TRUE(wait_ready(d));
    type_into(d->search_field, game);
    // Picks the game among the items left after the search filter.
    d->choice_box->setCurrentText(game);
    QObject::connect(d->progress_bar, &QProgressBar::valueChanged,
                     [&out](int v) { out.progress.push_back(v); });
    // Lives until this function returns; its destructor removes the filter if the dialog still
    // exists.
    PaintedTexts painted(d->status_line);
    // Goes null when the dialog is deleted. This is the fallback for noting the close if
    // `finished` is not seen.
    QPointer<CloudLibraryDialog> alive = d;
    QElapsedTimer t;
    t.start();
    // The moment the dialog closes, not the moment a poll notices it is gone.
    QObject closing;
    // `closing` is the connection's context object. It is destroyed when the function returns,
    // which drops the connection before the captured locals go away.
    QObject::connect(d, &QDialog::finished, &closing, [&] { out.closed_ms = t.elapsed(); });
    d->btn_download->click();
    // During a download both the button and the choice are disabled.
    EXPECT_FALSE(d->btn_download->isEnabled());
    EXPECT_FALSE(d->choice_box->isEnabled());
    EXPECT_TRUE(wait_until(
        [&] {
            if (!alive && out.closed_ms < 0)
                out.closed_ms = t.elapsed();
            // Notes when the first info box, the Step 2 message, appears.
            if (out.step2_ms < 0 && !app.dialogs->of_kind("info").empty())
                out.step2_ms = t.elapsed();
            return done();
        },
        15000));
    out.statuses = painted.texts;
    // The Ready text may be painted before the click; it is removed so only the download's
    // statuses remain.
    out.statuses.removeAll(QStringLiteral("Search or select a game and click download."));
    return out;
}

TEST(CloudDownload, FetchesAudioAddsTracksAndAnnouncesStepTwo) {
    FakeDrive drive;
    drive.add_game("G1", "Pop Hits");
    // Seven entries. The image, the subfolder and "loud.mp3", whose name collides with "LOUD.MP3"
    // on the hosts' file systems, are skipped, which leaves four audio files.
    drive.folders["G1"] = {
        {"a1", "01 - Artist - Song One.mp3", "audio/mpeg", "one"},
        {"c1", "cover.jpg", "image/jpeg", "img"},
        {"a2", "Track Without Extension", "audio/x-m4a", read_file(fixture_path("library/title.m4a"))},
        {"s1", "Sub Folder", "application/vnd.google-apps.folder", ""},
        {"a3", "LOUD.MP3", "", "three", 403, 200}, // only the direct-download endpoint has it
        {"a4", "quiet.Ogg", "", "four"},
        {"a5", "loud.mp3", "", "duplicate name"}, // the same local file as LOUD.MP3 on the hosts' systems
    };
    AppHarness app(drive.options());
    auto r = download_game(app, "Pop Hits", [&] { return !app.dialogs->of_kind("info").empty(); });
    EXPECT_TRUE(app.dialogs->saw("info", "Step 2: Add Library", STEP2.arg("Pop Hits")));
    EXPECT_EQ(app.dialogs->of_kind("info").front().parent, app.root.get());
    // Fetching shows 5 and listing shows 10; each file then adds a share of the last 90 with the
    // fraction dropped: 10 + 90·1/4 = 32.5 gives 32, then 55, 77.5 gives 77, then 100.
    EXPECT_EQ(r.progress, (std::vector<int>{5, 10, 32, 55, 77, 100}));
    EXPECT_EQ(r.statuses, (QStringList{"Fetching files for Pop Hits...", "Downloading 4 files...",
                                       "Downloaded 1/4 files...", "Downloaded 2/4 files...",
                                       "Downloaded 3/4 files...", "Downloaded 4/4 files..."}));
    ASSERT_GE(r.closed_ms, 0);
    // The Step 2 box comes at least 400 ms after the dialog closed.
    EXPECT_GE(r.step2_ms - r.closed_ms, 400);

    const QString folder = app.paths.data_folder + "/Cloud_Playlists/Pop Hits";
    // `files_under` lists names in character-code order; the playlist below keeps listing order
    // instead.
    EXPECT_EQ(files_under(folder), (QStringList{"01 - Artist - Song One.mp3", "LOUD.MP3",
                                                "Track Without Extension", "quiet.Ogg"}));
    EXPECT_EQ(read_file(folder + "/LOUD.MP3"), QByteArray("three"));
    const PlaylistRef* game = app->games().library().get("Pop Hits");
    ASSERT_TRUE(game && *game);
    QStringList added, titles;
    for (const SongEntry& e : **game) {
        EXPECT_TRUE(QFileInfo(e.file).isAbsolute());
        EXPECT_EQ(QFileInfo(e.file).absolutePath(), folder);
        added << QFileInfo(e.file).fileName();
        titles << e.title;
    }
    // Tracks are added in listing order: a1, a2, a3, a4.
    EXPECT_EQ(added, (QStringList{"01 - Artist - Song One.mp3", "Track Without Extension", "LOUD.MP3",
                                  "quiet.Ogg"}));
    // The tag title where the file has one, else the cleaned listed name.
    EXPECT_EQ(titles, (QStringList{"Song One", "MP4 Title", "LOUD", "quiet"}));
    // Skipped entries are never fetched, neither the image nor the duplicate name.
    EXPECT_EQ(drive.content_calls("c1"), 0);
    EXPECT_EQ(drive.content_calls("a5"), 0);
    // The single `/uc` call is a3's fallback after its API call returned 403.
    EXPECT_EQ(drive.host.count_seen("GET /uc"), 1);
    expect_no_key_shown(app);
}

TEST(CloudDownload, SecondDownloadFetchesOnlyMissingOrEmptyAndAppendsToTheGame) {
    FakeDrive drive;
    drive.add_game("G1", "Pop Hits");
    drive.folders["G1"] = {
        {"a1", "one.mp3", "", "one"}, {"a2", "two.mp3", "", "two"}, {"a3", "three.mp3", "", "three"}};
    AppHarness app(drive.options());
    // A game of the same name added from a local folder keeps its track, first.
    const QString local = home_path() + "/Music/mine.mp3";
    write_file(local, "mine");
    auto list = std::make_shared<Playlist>(Playlist{{local, "Mine"}});
    app->games().library().set("Other", std::make_shared<Playlist>());
    app->games().library().set("Pop Hits", list);
    download_game(app, "Pop Hits", [&] { return app.dialogs->of_kind("info").size() == 1; });
    // One local track plus three downloaded makes four, and the local one stays first.
    ASSERT_EQ((*app->games().library().get("Pop Hits"))->size(), 4u);
    EXPECT_EQ((*app->games().library().get("Pop Hits"))->front().file, local);
    EXPECT_EQ(app->games().library().keys(), (std::vector<QString>{"Other", "Pop Hits"}));

    const QString folder = app.paths.data_folder + "/Cloud_Playlists/Pop Hits";
    // Before the second download: two.mp3 is deleted, three.mp3 is emptied, and one.mp3 is
    // overwritten with other bytes.
    QFile::remove(folder + "/two.mp3");
    write_file(folder + "/three.mp3", "");
    write_file(folder + "/one.mp3", "a partial file counts as present");
    download_game(app, "Pop Hits", [&] { return app.dialogs->of_kind("info").size() == 2; });
    // one.mp3 has content, so it is not fetched again. The missing two.mp3 and the empty three.mp3
    // each get a second call.
    EXPECT_EQ(drive.content_calls("a1"), 1);
    EXPECT_EQ(drive.content_calls("a2"), 2);
    EXPECT_EQ(drive.content_calls("a3"), 2);
    EXPECT_EQ(read_file(folder + "/three.mp3"), QByteArray("three"));
    EXPECT_EQ(read_file(folder + "/one.mp3"), QByteArray("a partial file counts as present"));
    // Still four: the second download appends no entry for a file the game already has.
    EXPECT_EQ((*app->games().library().get("Pop Hits"))->size(), 4u);
}

TEST(CloudDownload, RefusedFileGivesSyncErrorAndLeavesTheLibrary) {
    FakeDrive drive;
    drive.add_game("G1", "Locked");
    // "locked.mp3" fails the API call with 404 and the fallback with 403. The error reports the
    // fallback's 403, and the sync stops before "later.mp3".
    drive.folders["G1"] = {{"ok", "fine.mp3", "", "fine"},
                           {"no", "locked.mp3", "", "x", 404, 403},
                           {"no2", "later.mp3", "", "x", 500, 500}};
    AppHarness app(drive.options());
    app->games().library().set("Existing", std::make_shared<Playlist>());
    // A copy of the library taken before the download, for comparison afterwards.
    const GamesLibrary before = app->games().library();
    auto r = download_game(app, "Locked", [&] { return !app.dialogs->of_kind("error").empty(); });
    const auto err = app.dialogs->of_kind("error").front();
    EXPECT_EQ(err.title, QStringLiteral("Sync Error"));
    EXPECT_EQ(err.text,
              QStringLiteral("Failed to access file 'locked.mp3'. (Code 403)\nEnsure files inside the folder "
                             "are set to 'Anyone with link can view'."));
    EXPECT_NE(err.parent, app.root.get()); // over the dialog, still open then
    // After the error, the dialog is closed as well.
    ASSERT_TRUE(wait_until([&] { return !(*app).online().cloud_dialog(); }, 2000));
    EXPECT_EQ(app->games().library().keys(), before.keys());
    EXPECT_EQ(*app->games().library().get("Existing"), *before.get("Existing"));
    // Gives a late Step 2 box time to appear; none must.
    pump_events(700);
    EXPECT_TRUE(app.dialogs->of_kind("info").empty());
    expect_no_key_shown(app);
}

TEST(CloudDownload, NoAudioIsEmptyAndMakesNoFolder) {
    FakeDrive drive;
    drive.add_game("G1", "Pictures Only");
    drive.folders["G1"] = {{"p", "cover.png", "image/png", "x"}};
    AppHarness app(drive.options());
    download_game(app, "Pictures Only", [&] { return !(*app).online().cloud_dialog(); });
    EXPECT_TRUE(app.dialogs->saw("warning", "Empty", "No audio files found in this folder."));
    // With no audio file, not even the game's folder is created.
    EXPECT_FALSE(QFileInfo::exists(app.paths.data_folder + "/Cloud_Playlists/Pictures Only"));
    EXPECT_FALSE(app->games().library().contains("Pictures Only"));
}

TEST(CloudDownload, HostileNamesStayInsideTheGameFolder) {
    FakeDrive drive;
    // Game and file names containing "/", ".." and a drive-style path, plus a game named only
    // "..".
    drive.add_game("G1", "../../Escape/Game");
    drive.add_game("G2", "..");
    drive.folders["G1"] = {{"h1", "../../../evil.mp3", "", "e"},
                           {"h2", "..", "audio/mpeg", "dots"},
                           {"h3", "C:\\x.wav", "", "w"}};
    drive.folders["G2"] = {{"h4", "fine.mp3", "", "f"}};
    AppHarness app(drive.options());
    const QStringList before = files_under(home_path());
    download_game(app, "../../Escape/Game", [&] { return app.dialogs->of_kind("info").size() == 1; });
    download_game(app, "..", [&] { return app.dialogs->of_kind("info").size() == 2; });
    QStringList added;
    for (const QString& f : files_under(home_path()))
        if (!before.contains(f))
            added << QDir(home_path()).relativeFilePath(home_path() + "/" + f);
    const QString cloud = QDir(home_path()).relativeFilePath(app.paths.data_folder + "/Cloud_Playlists");
    // Each "/", "\" and ":" becomes "_", and a name of just ".." becomes "__". For example,
    // "../../Escape/Game" becomes ".._.._Escape_Game" and "C:\x.wav" becomes "C__x.wav".
    QStringList want{cloud,
                     cloud + "/.._.._Escape_Game",
                     cloud + "/.._.._Escape_Game/.._.._.._evil.mp3",
                     cloud + "/.._.._Escape_Game/C__x.wav",
                     cloud + "/.._.._Escape_Game/__",
                     cloud + "/__",
                     cloud + "/__/fine.mp3"};
    // Sorted to match the order `files_under` gives.
    want.sort();
    // The library file, written when the games merge, is not one of the downloaded paths.
    added.removeAll(QDir(home_path()).relativeFilePath(app.paths.library_file));
    EXPECT_EQ(added, want);
    // The game keeps its listed name.
    EXPECT_TRUE(app->games().library().contains("../../Escape/Game"));
    EXPECT_TRUE(app->games().library().contains(".."));
    EXPECT_TRUE(app.dialogs->saw("info", "Step 2: Add Library", STEP2.arg("../../Escape/Game")));
}

TEST(CloudDownload, ClosedDialogDropsPostsButTheDownloadStillMerges) {
    FakeDrive drive;
    drive.add_game("G1", "Slow");
    drive.folders["G1"] = {{"s1", "a.mp3", "", "a"}, {"s2", "b.mp3", "", "b"}};
    // Each file waits 400 ms, so the close below lands while both transfers are still pending.
    drive.content_delay_ms = 400;
    AppHarness app(drive.options());
    CloudLibraryDialog* d = open_dialog(app);
    ASSERT_TRUE(wait_ready(d));
    d->choice_box->setCurrentText("Slow");
    d->btn_download->click();
    pump_events(100);
    // The dialog closes mid-download. Its updates are then dropped, but the merge and the Step 2
    // box still follow.
    d->close();
    ASSERT_TRUE(wait_until([&] { return !app.dialogs->of_kind("info").empty(); }, 8000));
    EXPECT_TRUE(app.dialogs->saw("info", "Step 2: Add Library", STEP2.arg("Slow")));
    // With the dialog gone, the Step 2 box is parented on the main window.
    EXPECT_EQ(app.dialogs->of_kind("info").front().parent, app.root.get());
    EXPECT_EQ((*app->games().library().get("Slow"))->size(), 2u);
}

TEST(CloudDownload, TheApplicationMayGoWhileWorkersRun) {
    FakeDrive drive;
    drive.add_game("G1", "Slow");
    drive.folders["G1"] = {{"s1", "a.mp3", "", "a"}};
    // Keeps the worker busy past the end of the first harness's scope.
    drive.content_delay_ms = 500;
    {
        AppHarness app(drive.options());
        CloudLibraryDialog* d = open_dialog(app);
        ASSERT_TRUE(wait_ready(d));
        d->choice_box->setCurrentText("Slow");
        d->btn_download->click();
        pump_events(50);
    }
    {
        // The second harness goes while its listing is still held back.
        drive.listing_delay_ms = 500;
        AppHarness app(drive.options());
        open_dialog(app);
    }
    pump_events(1500); // the workers end into a closed channel
    SUCCEED();
}
TEST(CloudDownload, ASubfolderNamedLikeAudioIsIgnored) {
    FakeDrive drive;
    drive.add_game("G1", "Live");
    // The folder's mime type wins over its ".mp3" name, so "Live.mp3" is neither fetched nor tried
    // on `/uc`.
    drive.folders["G1"] = {{"r", "real.mp3", "audio/mpeg", "real"},
                           {"sub", "Live.mp3", "application/vnd.google-apps.folder", ""}};
    // Files inside the subfolder are not fetched.
    drive.folders["sub"] = {{"inner", "inner.mp3", "audio/mpeg", "inner"}};
    AppHarness app(drive.options());
    download_game(app, "Live", [&] { return !app.dialogs->of_kind("info").empty(); });
    EXPECT_TRUE(app.dialogs->of_kind("error").empty());
    EXPECT_EQ(drive.content_calls("sub"), 0);
    EXPECT_EQ(drive.host.count_seen("GET /uc"), 0);
    EXPECT_EQ(files_under(app.paths.data_folder + "/Cloud_Playlists/Live"), QStringList{"real.mp3"});
    ASSERT_NE(app->games().library().get("Live"), nullptr);
    EXPECT_EQ((*app->games().library().get("Live"))->size(), 1u);
}

// A transfer cut short, a transfer that stalls, and a temporary file left by a killed program: none
// of them leaves a file under its final name, and the next download fetches the whole file.
TEST(CloudDownload, OnlyCompleteFilesGetTheirNames) {
    // 60001 bytes with byte i set from i*7, truncated to a char, so a truncated or partial copy
    // cannot compare equal to the whole.
    QByteArray whole(60001, '\0');
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<char>(i * 7);
    struct Case {
        const char* what;
        int cut_after, stall_after;
        const char* says;
    };
    const Case cases[] = {
        {"cut at 5,000 bytes", 5000, -1, ""},
        {"stalled after 5,000 bytes", -1, 5000, "stalled"},
        {"stalled before a byte", -1, 0, "stalled"},
    };
    for (const Case& c : cases) {
        // One game per case: the cases share the test's data folder.
        const QString game = QString::fromUtf8(c.what);
        FakeDrive drive;
        drive.add_game("G1", game.toStdString());
        drive.folders["G1"] = {{"ok", "fine.mp3", "", "fine"}, {"cut", "song.mp3", "", whole}};
        // Index 1 is "song.mp3", the file that breaks.
        drive.folders["G1"][1].cut_after = c.cut_after;
        drive.folders["G1"][1].stall_after = c.stall_after;
        AppHarness app(drive.options());
        // A 400 ms stall limit ends the stalled transfers long before the fake's 60 s hold.
        app->online().limits().drive_stall_ms = 400;
        download_game(app, game, [&] { return !app.dialogs->of_kind("error").empty(); });
        const auto errors = app.dialogs->of_kind("error");
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].title, QStringLiteral("Sync Error")) << c.what;
        EXPECT_TRUE(errors[0].text.contains(QString::fromUtf8(c.says)))
            << c.what << ": " << errors[0].text.toStdString();
        const QString folder = app.paths.data_folder + "/Cloud_Playlists/" + game;
        ASSERT_TRUE(wait_until([&] { return !app->online().cloud_dialog(); }, 3000)) << c.what;
        EXPECT_FALSE(QFileInfo::exists(folder + "/song.mp3")) << c.what;
        EXPECT_FALSE(app->games().library().contains(game)) << c.what;

        // The host tries again once the connection is good.
        drive.folders["G1"][1].cut_after = drive.folders["G1"][1].stall_after = -1;
        download_game(app, game, [&] { return !app.dialogs->of_kind("info").empty(); });
        EXPECT_EQ(read_file(folder + "/song.mp3"), whole) << c.what;
        EXPECT_EQ(files_under(folder), (QStringList{"fine.mp3", "song.mp3"})) << c.what;
        if (c.cut_after >= 0) { // a stalled call is logged only once the host stops
            EXPECT_EQ(drive.content_calls("cut"), 2) << c.what;
        }
        // "fine.mp3" was kept from the failed attempt, so across both downloads it was fetched
        // only once.
        EXPECT_EQ(drive.content_calls("ok"), 1) << c.what;
    }

    // A temporary file left by a program killed mid-transfer is fetched again, not taken as the file.
    FakeDrive drive;
    drive.add_game("G1", "Killed");
    drive.folders["G1"] = {{"k", "song.mp3", "", whole}};
    AppHarness app(drive.options());
    const QString folder = app.paths.data_folder + "/Cloud_Playlists/Killed";
    // A 5000-byte partial file under the temporary name, as a killed transfer would leave it.
    write_file(folder + "/.song.mp3.part", whole.left(5000));
    download_game(app, "Killed", [&] { return !app.dialogs->of_kind("info").empty(); });
    EXPECT_EQ(read_file(folder + "/song.mp3"), whole);
    // The temporary file is gone after the full download, and only the finished name remains.
    EXPECT_EQ(files_under(folder), QStringList{"song.mp3"});
    // One content call: the partial file was neither taken as the song nor completed from its
    // bytes.
    EXPECT_EQ(drive.content_calls("k"), 1);
}

} // namespace
