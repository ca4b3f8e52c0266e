/*
 * Builds a test double for every dialog the application can show, plus a harness that constructs
 * the application against it. ScriptedDialogs hands the application a Dialogs set whose callbacks
 * append each call to `shown` and take answers in order from the `answers` queue. AppHarness
 * settles the program paths under the current HOME, builds the application on a fresh root widget
 * with those dialogs and the given options, and shows the window only when asked. The free helpers
 * put a game into the library and the game selector, mark titles as played, and find buttons by
 * their label.
 */
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/show_settings_store.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

// An empty queue yields an invalid QVariant, which every caller below reads as No or Cancel.
QVariant ScriptedDialogs::next() {
    if (answers.empty())
        return {};
    QVariant v = answers.front();
    answers.pop_front();
    return v;
}

Dialogs ScriptedDialogs::make() {
    Dialogs d;
    // Message boxes only record the call and never take an answer, so the queue lines up with
    // questions and inputs alone.
    auto box = [this](const QString& kind) {
        return [this, kind](QWidget* p, const QString& t, const QString& x) {
            shown.push_back({kind, t, x, p, {}});
        };
    };
    // Each question records its default button and takes one answer: with the queue {true} and two
    // yes/no questions, the first returns true and the second false.
    auto question = [this](const QString& kind, const QString& default_answer) {
        return [this, kind, default_answer](QWidget* p, const QString& t, const QString& x) {
            shown.push_back({kind, t, x, p, default_answer});
            const QVariant v = next();
            return v.isValid() && v.toBool();
        };
    };
    d.info = box(QStringLiteral("info"));
    d.warning = box(QStringLiteral("warning"));
    d.error = box(QStringLiteral("error"));
    // Both yes/no forms share the kind "yes_no"; only default_answer tells them apart.
    d.ask_yes_no = question(QStringLiteral("yes_no"), QStringLiteral("Yes"));
    d.ask_yes_no_default_no = question(QStringLiteral("yes_no"), QStringLiteral("No"));
    d.ask_ok_cancel = question(QStringLiteral("ok_cancel"), QStringLiteral("OK"));
    d.ask_text = [this](QWidget* p, const QString& t, const QString& prompt,
                        const QString& initial) -> std::optional<QString> {
        // The recorded text joins prompt and initial value with "|", so prompt "Name" with initial
        // "Game 1" is recorded as "Name|Game 1", the form saw() must be given.
        shown.push_back({QStringLiteral("text"), t, prompt + QStringLiteral("|") + initial, p, {}});
        const QVariant v = next();
        if (!v.isValid())
            return std::nullopt;
        return v.toString();
    };
    d.ask_integer = [this](QWidget* p, const QString& t, const QString& prompt) -> std::optional<int> {
        shown.push_back({QStringLiteral("integer"), t, prompt, p, {}});
        const QVariant v = next();
        if (!v.isValid())
            return std::nullopt;
        // QVariant::toInt gives 0 for a value that does not convert.
        return v.toInt();
    };
    d.choose_folder = [this](QWidget* p, const QString& t, const QString& start) -> std::optional<QString> {
        shown.push_back({QStringLiteral("folder"), t, start, p, {}});
        const QVariant v = next();
        if (!v.isValid())
            return std::nullopt;
        return v.toString();
    };
    d.choose_file = [this](QWidget* p, const QString& t, const QString& filter) -> std::optional<QString> {
        shown.push_back({QStringLiteral("file"), t, filter, p, {}});
        const QVariant v = next();
        if (!v.isValid())
            return std::nullopt;
        return v.toString();
    };
    // Recorded with no parent and an empty title, and takes no answer from the queue.
    d.open_with_system = [this](const QString& path) {
        shown.push_back({QStringLiteral("open"), QString(), path, nullptr, {}});
        return open_result ? open_result(path) : Status::success();
    };
    return d;
}

// Copies the matching records in the order they were shown.
std::vector<ShownDialog> ScriptedDialogs::of_kind(const QString& kind) const {
    std::vector<ShownDialog> out;
    for (const auto& s : shown)
        if (kind.isEmpty() || s.kind == kind)
            out.push_back(s);
    return out;
}

// Needs kind, title and text to match exactly; the parent and the default answer are ignored.
bool ScriptedDialogs::saw(const QString& kind, const QString& title, const QString& text) const {
    for (const auto& s : shown)
        if (s.kind == kind && s.title == title && s.text == text)
            return true;
    return false;
}

BuildSettings AppOptions::local_settings() {
    BuildSettings s;
    // Port 9 (discard) on loopback: nothing listens, so a forgotten network call fails at once.
    s.update_check_url = QStringLiteral("http://127.0.0.1:9/update.json");
    s.drive_folder_id = QStringLiteral("TESTFOLDER0000000000000000000000X");
    s.drive_api_key = QStringLiteral("TESTKEY-0000000000000000000000000000000");
    s.brand_line = QStringLiteral("TEST BRAND LINE");
    // The drive addresses point at the same dead port, so a test reaches a real host only by
    // replacing these settings in AppOptions.
    s.drive_api_base = QStringLiteral("http://127.0.0.1:9");
    s.drive_download_base = QStringLiteral("http://127.0.0.1:9");
    return s;
}

AppHarness::AppHarness(AppOptions options) {
    // On failure the expectation logs the error, and construction still completes with default
    // ProgramPaths so the test can go on to report.
    auto settled = settle_program_paths(QDir::homePath());
    EXPECT_TRUE(settled.value.has_value()) << settled.error.toStdString();
    paths = settled.value.value_or(ProgramPaths{});
    root = std::make_unique<QWidget>();
    // The dialog callbacks hold a raw pointer to the ScriptedDialogs. The `dialogs` member keeps
    // it alive until after the destructor body has dropped the application.
    AppContext ctx{paths, options.settings, options.components, dialogs->make()};
    ctx.start_tutorial = options.start_tutorial;
    ctx.start_update_check = options.start_update_check;
    app = std::make_unique<QELBingoApp>(root.get(), std::move(ctx));
    if (options.show)
        root->show();
}

AppHarness::~AppHarness() {
    // The application is dropped before the window it was built on, so it never outlives that
    // window.
    app.reset();
    root.reset();
}

void select_game_of_titles(AppHarness& h, const QString& name, const QStringList& titles) {
    auto playlist = std::make_shared<Playlist>();
    for (const QString& title : titles)
        playlist->push_back({QStringLiteral("/music/%1.mp3").arg(title), title});
    h->games().library().set(name, playlist);
    // The same shared playlist goes into the library and becomes the current one, so both see any
    // change to it.
    h->games().set_current(playlist);
    h->ui().game_selector->setEditText(name);
}

void count_as_played(QELBingoApp& app, const QStringList& titles) {
    // Titles that are already played merge silently through the set; the history is passed back
    // unchanged.
    QSet<QString> played = app.show().played_titles();
    for (const QString& title : titles)
        played.insert(title);
    app.show().set_played_for_test(app.show().history(), played);
}

void select_game_of_tracks(AppHarness& h, const QString& name, int tracks) {
    QStringList titles;
    // With tracks = 3 this gives "Track 0", "Track 1" and "Track 2"; zero or a negative count
    // gives an empty game.
    for (int i = 0; i < tracks; ++i)
        titles << QStringLiteral("Track %1").arg(i);
    select_game_of_titles(h, name, titles);
}

QString printed_cards_folder() {
    return QDir(home_path()).filePath(QStringLiteral("Desktop/QEL_Bingo_Cards"));
}

// Searches recursively and returns the first button, in findChildren order, whose text is exactly
// equal, so a label with a mnemonic must include its "&".
QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}
