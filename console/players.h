#pragma once
// Players' phones: the players' server (players/) switched on and off by the host, the secret codes
// printed on cards while it is on, what the phones are told as the show goes on, and the claims that
// come in from them, listed for the host only. Part of the application (QELBingoApp::players()); UI
// thread only. The server works on its own thread and reaches this part through posting().
#include "players/phone_files.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PlayerServer;
class PostTarget;
class QCheckBox;
class QELBingoApp;
class QLabel;
class QListWidget;
class QTimer;
class QWidget;
struct PhoneClaim;

// A claim from a phone as the host's list shows it.
struct ListedClaim {
    QString game, card;
    bool complete = false; // by the VERIFY CARD rule, when the claim came in
    bool found = true;     // the card is in the card memory of the game being played
    int since = 0;         // "complete since song k"; 0 when not known
    QString pattern;
    bool tie = false; // another complete claim of this game and pattern completed on the same song
};

// The row of the claims list for `claim`.
QString claim_row_text(const ListedClaim& claim);
// Marks as ties the complete claims of one game and pattern that completed on the same song.
void mark_claim_ties(std::vector<ListedClaim>& claims);

class Players {
  public:
    explicit Players(QELBingoApp& app);
    ~Players();
    Players(const Players&) = delete;
    Players& operator=(const Players&) = delete;

    // Once the card memory and the main window are there: the server starts when phones were left on.
    void restore();

    // ---- the host's switch, kept in its own file ----
    bool phones_on() const { return phones_on_; }
    // Starts or stops the server and keeps the choice. When the server cannot start, the host is told
    // why and phones stay off.
    void set_phones_on(bool on);

    // ---- what the phones are told ----
    // A song revealed or started, a game chosen, the pattern changed: every phone gets the show as it
    // is now. Nothing when phones are off.
    void show_changed();
    // The card memory or the codes changed: the server gets the cards it may open.
    void cards_changed();
    // RENAME GAME: the codes of its printed cards go with it, so the paper keeps opening on phones.
    void game_renamed(const QString& from, const QString& to);

    // ---- printing ----
    // A new code for every card of `game` in `numbers`, kept in the codes file; empty when phones are
    // off (cards print as they always have) or the laptop has no local address (the host is told). Nullopt,
    // after telling the host, when the codes file could not be written: nothing should then be printed with
    // codes nobody can use.
    std::optional<GameCodes> codes_for_printing(const QString& game, const QStringList& numbers);
    // "http://ADDRESS:PORT/c/CODE" on the first local network address (127.0.0.1 when there is none).
    QString card_link(const QString& code) const;
    const CardCodes& codes() const { return codes_; }

    // ---- joining ----
    // The laptop's local network addresses (IPv4, private ranges), the first one first.
    QStringList addresses() const;
    std::uint16_t port() const;
    int phones_connected() const;
    // "Join: http://ADDRESS:PORT · scan the code on your card", empty when phones are off.
    QString join_line() const;

    // ---- claims, newest last ----
    const std::vector<ListedClaim>& claims() const { return claims_; }
    // Opens WINNER VERIFICATION for the claim's card, checked at once; the music goes on.
    void open_claim(int index);

    // The PHONES panel: the switch, the addresses, phones connected, the test QR code, the claims.
    QWidget* make_panel(QWidget* parent);
    QCheckBox* phones_box() const;
    QListWidget* claims_list() const;
    QLabel* join_label() const;
    QLabel* test_code_label() const;

    // Tests: the server itself, and the addresses as if the laptop had these.
    PlayerServer* server() const { return server_.get(); }
    void set_addresses_for_test(QStringList addresses) { addresses_for_test_ = std::move(addresses); }
    // Tests listen on 127.0.0.1 at any free port instead of every address at the fixed port.
    void listen_for_test() {
        listen_addresses_ = {"127.0.0.1"};
        first_port_ = 0;
    }
    void receive_claim_for_test(const PhoneClaim& claim) { receive_claim(claim); }

  private:
    void receive_claim(const PhoneClaim& claim);
    void start_server();
    void refresh_panel();
    QString settings_path() const;
    QString codes_path() const;

    QELBingoApp& app_;
    bool phones_on_ = false;
    CardCodes codes_;
    std::unique_ptr<PlayerServer> server_;
    std::vector<ListedClaim> claims_;
    std::vector<std::string> listen_addresses_{"0.0.0.0"}; // every address of the laptop
    // Kept from one night to the next, so that printed links go on working; another port when taken.
    std::uint16_t first_port_ = 8765;
    std::optional<QStringList> addresses_for_test_;
    std::unique_ptr<PostTarget> posts_;
    QPointer<QCheckBox> phones_box_;
    QPointer<QListWidget> claims_list_;
    QPointer<QLabel> join_label_, phones_label_, test_code_label_;
    QPointer<QTimer> phones_timer_;
};

// The Host Manual's lines on players' phones.
QString players_manual_section();
