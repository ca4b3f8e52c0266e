// The real console, offscreen, with players' phones on at 127.0.0.1, for the browser test: it prints
// a sheet of cards, then obeys one command a line on stdin and answers one JSON line on stdout.
//   play TITLE     the song starts (not revealed)       reveal TITLE   it is revealed on the Guest Screen
//   claims         the claims list's rows              drop           every phone's connection is dropped
//   quit
#include "console/game_store.h"
#include "console/players.h"
#include "console/printing.h"
#include "console/show.h"
#include "players/player_server.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_run.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace {
const QString GAME = QStringLiteral("Phone Night");

// 25 titles, so every card holds them all: one that is markup, others in other scripts.
QStringList game_titles() {
    QStringList titles{QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("Привет мир"),
                       QStringLiteral("東京の夜"), QStringLiteral("Ça plane pour moi")};
    for (int i = titles.size(); i < 25; ++i)
        titles << QStringLiteral("Song %1").arg(i);
    return titles;
}

void answer(const nlohmann::json& line) {
    std::cout << line.dump() << std::endl;
}

class Host {
  public:
    Host() {
        select_game_of_titles(h_, GAME, game_titles());
        h_->players().listen_for_test();
        h_->players().set_addresses_for_test({QStringLiteral("127.0.0.1")});
        h_->players().set_phones_on(true);
        h_.dialogs->answer(1);
        h_->printing().generate_cards();
        const QStringList pdfs = QDir(printed_cards_folder()).entryList({QStringLiteral("*.pdf")});
        nlohmann::json titles = nlohmann::json::array();
        if (const GameCards* cards = h_->games().cards().get(GAME))
            if (const QStringList* card = cards->get(QStringLiteral("1")))
                for (const QString& title : *card)
                    titles.push_back(title.toStdString());
        answer(
            {{"port", h_->players().port()},
             {"pdf", pdfs.isEmpty() ? "" : QDir(printed_cards_folder()).filePath(pdfs.front()).toStdString()},
             {"titles", titles}});
    }

    bool obey(const std::string& line) {
        const std::string command = line.substr(0, line.find(' '));
        const QString title = line.find(' ') == std::string::npos
                                  ? QString()
                                  : QString::fromStdString(line.substr(line.find(' ') + 1));
        if (command == "play" || command == "reveal") {
            const bool revealed = command == "reveal";
            if (revealed)
                history_.prepend(QStringLiteral("#%1: %2").arg(history_.size() + 1).arg(title));
            played_.insert(title);
            h_->show().set_played_for_test(history_, played_);
            h_->show().set_current_song_for_test(title, revealed);
            h_->players().show_changed();
            answer({{"ok", command}});
        } else if (command == "claims") {
            nlohmann::json rows = nlohmann::json::array();
            QListWidget* list = h_->players().claims_list();
            for (int i = 0; list && i < list->count(); ++i)
                rows.push_back(list->item(i)->text().toStdString());
            answer({{"claims", rows}});
        } else if (command == "drop") {
            h_->players().server()->drop_phones_for_test();
            answer({{"ok", command}});
        } else if (command == "quit") {
            return false;
        } else {
            answer({{"error", line}});
        }
        return true;
    }

  private:
    AppHarness h_;
    QStringList history_;
    QSet<QString> played_;
};
} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir::setCurrent(home.path());
    prepare_test_process();
    QApplication app(argc, argv);
    Host host;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || !host.obey(line))
            QApplication::quit();
    });
    return QApplication::exec();
}
