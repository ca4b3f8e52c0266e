#pragma once
// The application object under test, with scripted dialogs that record what the host would have seen.
#include "console/insight.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/winner_check.h"
#include "tests/support/event_loop.h"
#include "console/show_settings_store.h"
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct ShownDialog {
    QString kind; // info, warning, error, yes_no, ok_cancel, text, integer, folder, file, open
    QString title;
    QString text;
    QWidget* parent = nullptr;
    QString default_answer; // for questions: the button Enter or Space would press, "Yes" or "No"
};

class ScriptedDialogs {
  public:
    std::vector<ShownDialog> shown;
    // Answers in order. An invalid QVariant (or an empty queue) is No / Cancel. Questions take bool,
    // text inputs QString, integer inputs int, choosers a path.
    std::deque<QVariant> answers;
    // What "open with the system" answers; success unless a test says otherwise.
    std::function<Status(const QString&)> open_result;

    Dialogs make();
    void answer(QVariant v) { answers.push_back(std::move(v)); }
    // The shown dialogs of one kind; empty kind gives all.
    std::vector<ShownDialog> of_kind(const QString& kind) const;
    bool saw(const QString& kind, const QString& title, const QString& text) const;
    const ShownDialog* last() const { return shown.empty() ? nullptr : &shown.back(); }

  private:
    QVariant next();
};

struct AppOptions {
    bool start_tutorial = false;
    bool start_update_check = false;
    bool show = false;
    BuildSettings settings = local_settings();
    Components components;
    static BuildSettings local_settings();
};

// Settles the data folder in the test's fresh HOME and builds the application on a new root window.
class AppHarness {
  public:
    explicit AppHarness(AppOptions options = {});
    ~AppHarness();
    QELBingoApp& operator*() { return *app; }
    QELBingoApp* operator->() { return app.get(); }

    ProgramPaths paths;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<QWidget> root;
    std::unique_ptr<QELBingoApp> app;
};

// Puts a game of these titles (files under /music that need not exist) into the library, makes it the
// current playlist and types its name into the game selector, as printing wants it.
void select_game_of_titles(AppHarness& h, const QString& name, const QStringList& titles);
// The same with `tracks` titles "Track 0", "Track 1", ...
void select_game_of_tracks(AppHarness& h, const QString& name, int tracks);
// Counts these titles among the played ones, as if their clips had started; nothing sounds and the
// history stays as it is.
void count_as_played(QELBingoApp& app, const QStringList& titles);
// Where printing puts the card sheets in the test's HOME.
QString printed_cards_folder();
// The push button under `root` labelled `text`, or null.
QPushButton* button(QWidget* root, const QString& text);
