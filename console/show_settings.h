#pragma once
// The show settings kept between runs in "qel_settings.json" in the data folder: the same stored
// one-line JSON and the same atomic replacement as the other data files.
#include "base/result.h"
#include "game/game_mode.h"
#include <QByteArray>
#include <QString>

inline const QString SHOW_SETTINGS_FILE_NAME = QStringLiteral("qel_settings.json");

// Default member values are the start values of a first start and of a master reset.
struct ShowSettings {
    double start_s = 30;
    double play_s = 42;
    double reveal_s = 15;
    double fade_in_s = 1.0;
    double fade_out_s = 1.0;
    int guest_font_size = 60;
    int card_font_size = 11;
    bool auto_play = true;
    GameMode game_mode = GameMode::Single; // stored as its text
    QString last_game;          // the game selected last; empty when none
    QString guest_screen_name;     // QScreen::name() of the TV screen chosen last; empty when none
    bool even_loudness = false; // each checked clip at the game's common loudness

    bool operator==(const ShowSettings&) const = default;
};

// Every stored member by its name in the file, in file order. A new setting is a member above with
// its start value plus one line here; the reader and the writer follow.
template <typename S, typename Visit> void visit_show_settings(S& s, Visit&& visit) {
    visit("start_s", s.start_s);
    visit("play_s", s.play_s);
    visit("reveal_s", s.reveal_s);
    visit("fade_in_s", s.fade_in_s);
    visit("fade_out_s", s.fade_out_s);
    visit("tv_font_size", s.guest_font_size);
    visit("card_font_size", s.card_font_size);
    visit("auto_play", s.auto_play);
    visit("game_mode", s.game_mode);
    visit("last_game", s.last_game);
    visit("tv_screen_name", s.guest_screen_name);
    visit("even_loudness", s.even_loudness);
}

QString show_settings_path(const QString& data_folder);

QByteArray show_settings_to_stored_json(const ShowSettings& settings);

// A JSON object in the stored form. A member that is missing, of the wrong kind or out of range
// (a slider value outside its scale, an unknown game mode) keeps its start value; text that is not a
// JSON object is an error.
Result<ShowSettings> show_settings_from_stored_json(const QByteArray& bytes);

struct ShowSettingsLoad {
    enum class Outcome { missing, loaded, unreadable };
    Outcome outcome = Outcome::missing;
    ShowSettings settings; // the start values unless loaded
    QString kept_aside_as; // where an unreadable file was moved; empty if it could not be moved
};

// A file that cannot be read or parsed is moved aside (keep_unreadable_file_aside) and the start
// values are used.
ShowSettingsLoad load_show_settings_file(const QString& path);

// Replaces the file in one step; the error names the file and the reason.
Status save_show_settings_file(const QString& path, const ShowSettings& settings);

// How a stored number shows in its entry: "30" for a whole number, "1.0" rather than "1" for the
// fades, whose start text is "1.0".
QString setting_number_text(double value, bool decimal_point);
