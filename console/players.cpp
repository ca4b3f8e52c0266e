// Players' phones: the server switched on and off, the codes printed on cards, the show told to the
// phones, and the claims from them.
#include "console/players.h"
#include "base/json_text.h"
#include "base/post_box.h"
#include "console/dialogs.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/main_window_controls.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/winner_check.h"
#include "game/game_insight.h"
#include "game/patterns.h"
#include "players/join_codes.h"
#include "players/player_server.h"

#include <QComboBox>
#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <QTimer>

namespace {
const QString NOT_YET = QStringLiteral("not yet");
const QString COMPLETE = QStringLiteral("Your card is complete: the host is checking it.");
const QString NOT_THIS_GAME = QStringLiteral("Your card's game is not being played now.");

// The private ranges a venue's Wi-Fi or the laptop's own hotspot hands out.
bool is_local_network(const QHostAddress& address) {
    // Only IPv4 addresses count, and loopback never does: a phone cannot reach the laptop at
    // 127.0.0.1.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
        return false;
    const quint32 ip = address.toIPv4Address();
    return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1u) || (ip >> 16) == ((192u << 8) | 168u);
}

// Gives an empty name while the main window has no game selector yet. Phones are then shown no
// game, and no claim matches the game being played.
QString selected_game(QELBingoApp& app) {
    return app.ui().game_selector ? app.ui().game_selector->currentText() : QString();
}
} // namespace

// The checks run in order: unknown card, then not complete, then WIN. For example, card 12
// complete on "Line" since song 7 with a tie reads "Card #12 · WIN (Line) · complete since song 7
// · TIE".
QString claim_row_text(const ListedClaim& claim) {
    QString text = QStringLiteral("Card #%1").arg(claim.card);
    if (!claim.found)
        return text + QStringLiteral(" · not a card of the game being played (%1)").arg(claim.game);
    if (!claim.complete)
        return text + QStringLiteral(" · NO WIN (%1)").arg(claim.pattern);
    text += QStringLiteral(" · WIN (%1)").arg(claim.pattern);
    if (claim.since > 0)
        text += QStringLiteral(" · complete since song %1").arg(claim.since);
    if (claim.tie)
        text += QStringLiteral(" · TIE");
    return text;
}

// Every flag is worked out again from nothing, so a call after a new claim can also mark an
// earlier claim as a TIE. The work is quadratic in the number of claims.
void mark_claim_ties(std::vector<ListedClaim>& claims) {
    for (ListedClaim& claim : claims) {
        claim.tie = false;
        // A claim with no known song can never tie.
        if (!claim.complete || claim.since <= 0)
            continue;
        for (const ListedClaim& other : claims)
            if (&other != &claim && other.complete && other.card != claim.card && other.game == claim.game &&
                other.pattern == claim.pattern && other.since == claim.since)
                claim.tie = true;
    }
}

// Loads the on/off choice and the printed codes from the data folder.
Players::Players(QELBingoApp& app) : app_(app), posts_(std::make_unique<PostTarget>()) {
    const PhonesLoad setting = load_phones_setting(settings_path());
    phones_on_ = setting.on;
    CardCodesLoad loaded = load_card_codes(codes_path());
    codes_ = std::move(loaded.codes);
    QStringList aside;
    // An empty path means that file was read whole and nothing was set aside.
    for (const QString& path : {setting.kept_aside_as, loaded.kept_aside_as})
        if (!path.isEmpty())
            aside << QDir::toNativeSeparators(path);
    if (!aside.isEmpty())
        QTimer::singleShot(0, app_.root(), [dialogs = app_.dialogs(), root = app_.root(), aside] {
            dialogs.warning(root, QStringLiteral("Players' Phones"),
                            QStringLiteral("A damaged file of players' phones was kept aside as %1. Phones "
                                           "start off, and cards printed before open on no phone.")
                                .arg(aside.join(QStringLiteral(", "))));
        });
}

Players::~Players() = default;

QString Players::settings_path() const {
    return QDir(app_.data_folder()).filePath(QString::fromLatin1(PHONES_FILE_NAME));
}

QString Players::codes_path() const {
    return QDir(app_.data_folder()).filePath(QString::fromLatin1(CARD_CODES_FILE_NAME));
}

void Players::restore() {
    // Only when phones were left on; the panel is brought up to date either way.
    if (phones_on_)
        start_server();
    refresh_panel();
}

void Players::set_phones_on(bool on) {
    // Returns early only when both the flag and the running server already match the request. A
    // request to turn on while the flag is set but no server runs still starts one.
    if (on == phones_on_ && (on == bool(server_)))
        return refresh_panel();
    phones_on_ = on;
    if (on)
        start_server();
    else
        server_.reset(); // every phone is let go; the cards keep their codes for another night
    if (app_.guest_screen().window())
        app_.guest_screen().draw_static_elements(); // the join line comes or goes
    // Saves phones_on_ rather than `on`. A start that failed has already reset the flag, so the
    // file keeps "off".
    if (Status saved = save_phones_setting(settings_path(), phones_on_); !saved)
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), saved.error);
    refresh_panel();
}

void Players::start_server() {
    ServerStart start;
    start.addresses = listen_addresses_;
    start.first_port = first_port_;
    // The server calls this on its own thread. The claim is posted into posts_ and receive_claim
    // runs later on the UI thread.
    start.on_claim =
        posting<PhoneClaim>(posts_->box(), [this](const PhoneClaim& claim) { receive_claim(claim); });
    auto started = PlayerServer::start(std::move(start));
    if (!started) {
        phones_on_ = false;
        app_.dialogs().error(app_.root(), QStringLiteral("Players' Phones"), started.error);
        return;
    }
    server_ = std::move(*started);
    // Sent straight after a start so that the first phones to connect get the current cards and
    // show.
    cards_changed();
    show_changed();
}

void Players::show_changed() {
    if (!server_)
        return;
    PhoneShow show;
    show.game = selected_game(app_).toStdString();
    show.pattern = game_mode_text(app_.winner_check().game_mode()).toStdString();
    // The room has seen every song played but the one still playing before its reveal.
    QStringList seen = songs_in_play_order(app_.show().history(), app_.show().current_song());
    if (app_.show().current_song() && !app_.show().song_revealed() && !seen.isEmpty() &&
        seen.back() == *app_.show().current_song())
        seen.removeLast();
    show.revealed.reserve(std::size_t(seen.size()));
    for (const QString& title : seen)
        show.revealed.push_back(title.toStdString());
    server_->set_show(std::move(show));
}

// Rebuilds the server's whole list from codes_. A card is sent only when its game is still in the
// card memory and it has exactly CARD_CELLS titles; any other code opens nothing.
void Players::cards_changed() {
    if (!server_)
        return;
    std::vector<PhoneCard> cards;
    for (auto game = codes_.cbegin(); game != codes_.cend(); ++game) {
        const GameCards* stored = app_.games().cards().get(game.key());
        if (!stored)
            continue;
        for (auto card = game.value().cbegin(); card != game.value().cend(); ++card) {
            const QStringList* titles = stored->get(card.key());
            if (!titles || titles->size() != CARD_CELLS)
                continue;
            PhoneCard phone{
                card.value().toStdString(), game.key().toStdString(), card.key().toStdString(), {}};
            for (const QString& title : *titles)
                phone.titles.push_back(title.toStdString());
            cards.push_back(std::move(phone));
        }
    }
    server_->set_cards(std::move(cards));
}

void Players::game_renamed(const QString& from, const QString& to) {
    // With no codes under the old name, the cards are sent again anyway, since the card memory may
    // have renamed the game.
    if (!codes_.contains(from))
        return cards_changed();
    CardCodes updated = codes_;
    // The take moves every code to the new name and replaces any codes already kept under `to`.
    updated[to] = updated.take(from);
    // The copy is written to disk first, and codes_ changes only once the file holds it, so memory
    // and file agree.
    if (Status saved = save_card_codes(codes_path(), updated); !saved) {
        app_.dialogs().error(
            app_.root(), QStringLiteral("Error"),
            QStringLiteral("The cards of '%1' open on no phone until you print them again: the "
                           "codes for players' phones could not be kept.\n%2")
                .arg(to, saved.error));
        return;
    }
    codes_ = std::move(updated);
    cards_changed();
    show_changed();
}

std::optional<GameCodes> Players::codes_for_printing(const QString& game, const QStringList& numbers) {
    // An empty set means the cards print without codes; std::nullopt means nothing should print.
    if (!phones_on_)
        return GameCodes{};
    if (addresses().isEmpty()) {
        // A link to this laptop that no phone can reach would be printed on paper for good.
        app_.dialogs().warning(app_.root(), QStringLiteral("Players' Phones"),
                               QStringLiteral("This laptop has no local network address, so these cards are "
                                              "printed without codes for phones. Start the laptop's hotspot "
                                              "(see PLAYERS' PHONES) before printing cards for phones."));
        return GameCodes{};
    }
    // Gathers the codes of every game, so a new code is unique across all games and not just this
    // one.
    QSet<QString> taken;
    for (const GameCodes& of_game : std::as_const(codes_))
        for (const QString& code : of_game)
            taken.insert(code);
    const CodeRandom random = system_code_random();
    CardCodes updated = codes_;
    GameCodes printed;
    // A number printed again is a new card: it gets a new code, and the old paper opens nothing.
    for (const QString& number : numbers) {
        QString code;
        // Draws again until the code is unused. Each new code is added to `taken`, so two numbers
        // in one call never share a code.
        do
            code = QString::fromStdString(make_join_code(random));
        while (taken.contains(code));
        taken.insert(code);
        // Replaces any earlier code of that number, so the old paper stops opening.
        updated[game][number] = code;
        printed.insert(number, code);
    }
    if (Status saved = save_card_codes(codes_path(), updated); !saved) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"),
                             QStringLiteral("The codes for players' phones could not be kept, so no cards "
                                            "were printed:\n%1")
                                 .arg(saved.error));
        return std::nullopt;
    }
    codes_ = std::move(updated);
    return printed;
}

QStringList Players::addresses() const {
    // With the test override set, the system is never asked.
    if (addresses_for_test_)
        return *addresses_for_test_;
    QStringList found;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (is_local_network(address))
            found << address.toString();
    return found;
}

std::uint16_t Players::port() const {
    return server_ ? server_->port() : 0;
}

int Players::phones_connected() const {
    return server_ ? server_->phones() : 0;
}

QString Players::card_link(const QString& code) const {
    const QStringList at = addresses();
    const QString host = at.isEmpty() ? QStringLiteral("127.0.0.1") : at.front();
    return QStringLiteral("http://%1:%2/c/%3").arg(host).arg(port() ? port() : first_port_).arg(code);
}

QString Players::join_line() const {
    if (!server_)
        return {};
    const QStringList at = addresses();
    if (at.isEmpty())
        return {};
    return QStringLiteral("Join: http://%1:%2 · scan the code on your card").arg(at.front()).arg(port());
}

void Players::receive_claim(const PhoneClaim& claim) {
    ListedClaim listed;
    listed.game = utf8_to_qstring(claim.game);
    listed.card = utf8_to_qstring(claim.number);
    // The pattern stored is the one in force when the claim arrived, and a later pattern change
    // does not alter it.
    listed.pattern = game_mode_text(app_.winner_check().game_mode());
    QString answer = NOT_THIS_GAME;
    const GameCards* cards = app_.games().cards().get(listed.game);
    const QStringList* titles = cards ? cards->get(listed.card) : nullptr;
    // Found only when the card belongs to the selected game and the card memory holds it whole.
    // Otherwise the phone keeps the default NOT_THIS_GAME answer.
    listed.found = listed.game == selected_game(app_) && titles && titles->size() == CARD_CELLS;
    if (listed.found) {
        // The VERIFY CARD rule, as when the host types the number; the music goes on.
        listed.complete = app_.winner_check().check_pattern_win(*titles);
        const QStringList played = songs_in_play_order(app_.show().history(), app_.show().current_song());
        if (const auto since = complete_since(*titles, played, app_.winner_check().game_mode()))
            listed.since = since->song;
        answer = listed.complete ? COMPLETE : NOT_YET;
    }
    claims_.push_back(listed);
    // Ties are worked out again over all claims, because the new claim can make an earlier one a
    // TIE.
    mark_claim_ties(claims_);
    // A claim posted just before phones were turned off can still arrive. It is listed, but no
    // phone gets an answer.
    if (server_)
        server_->answer_claim(claim.id, answer.toStdString());
    refresh_panel();
}

void Players::open_claim(int index) {
    // The index comes from the list's row, and rows are built in claims_ order.
    if (index < 0 || index >= int(claims_.size()))
        return;
    app_.winner_check().verify_claimed_card(claims_[std::size_t(index)].card);
}
