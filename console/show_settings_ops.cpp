// Restoring, writing and resetting the show settings kept between runs. UI thread only.
#include "console/qel_bingo_app.h"
#include "console/winner_check.h"
#include "base/setting_text.h"
#include "console/show_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>

namespace {
struct EntryField {
    QLineEdit* QELBingoApp::*entry;
    double ShowSettings::*value;
    bool decimal_point;
};

const EntryField ENTRY_FIELDS[] = {
    {&QELBingoApp::edit_start, &ShowSettings::start_s, false},
    {&QELBingoApp::edit_play, &ShowSettings::play_s, false},
    {&QELBingoApp::edit_reveal, &ShowSettings::reveal_s, false},
    {&QELBingoApp::edit_fade_in, &ShowSettings::fade_in_s, true},
    {&QELBingoApp::edit_fade_out, &ShowSettings::fade_out_s, true},
};

// The game whose list is the selected one: the selection runs on the selector's text, which the host
// may have typed over since.
QString selected_game(const QELBingoApp& app) {
    for (const auto& [name, playlist] : app.games_library)
        if (playlist == app.current_playlist)
            return name;
    return {};
}
} // namespace

void QELBingoApp::restore_show_settings() {
    const ShowSettingsLoad load = load_show_settings_file(show_settings_path(paths.data_folder));
    const ShowSettings& s = load.settings;
    // Controls are set before stored_show_settings exists, so none of their change signals writes.
    stored_show_settings.reset();
    for (const EntryField& f : ENTRY_FIELDS)
        if (QLineEdit* entry = this->*f.entry)
            entry->setText(setting_number_text(s.*f.value, f.decimal_point));
    if (slider_guest_font)
        slider_guest_font->setValue(s.guest_font_size);
    if (slider_card_font)
        slider_card_font->setValue(s.card_font_size);
    if (chk_auto_play)
        chk_auto_play->setChecked(s.auto_play);
    if (s.game_mode != winner_check().game_mode())
        winner_check().set_game_mode(s.game_mode);
    guest_screen_name = s.guest_screen_name;
    set_even_loudness_control(s.even_loudness);
    if (!s.last_game.isEmpty() && games_library.contains(s.last_game) && game_selector) {
        game_selector->setEditText(s.last_game);
        on_game_selected();
    }
    stored_show_settings = s;
    // A game that has gone since is no longer the last one; the file says so from now on.
    stored_show_settings->last_game = selected_game(*this);
}

void QELBingoApp::save_show_settings() {
    if (!stored_show_settings)
        return;
    ShowSettings s = *stored_show_settings;
    for (const EntryField& f : ENTRY_FIELDS) {
        QLineEdit* entry = this->*f.entry;
        if (!entry)
            continue;
        // A text that is not a number is not stored: the file keeps the last number, and the next start
        // shows that.
        if (const auto number = parse_setting_number(entry->text(), entry->accessibleName()))
            s.*f.value = *number;
    }
    if (slider_guest_font)
        s.guest_font_size = slider_guest_font->value();
    if (slider_card_font)
        s.card_font_size = slider_card_font->value();
    if (chk_auto_play)
        s.auto_play = chk_auto_play->isChecked();
    s.game_mode = winner_check().game_mode();
    s.last_game = selected_game(*this);
    s.guest_screen_name = guest_screen_name;
    s.even_loudness = even_loudness;
    const QString path = show_settings_path(paths.data_folder);
    if (s == *stored_show_settings && QFileInfo::exists(path))
        return;
    const Status saved = save_show_settings_file(path, s);
    if (!saved) {
        // The settings stay in their controls for this run; one box is enough, not one per keystroke.
        if (!show_settings_warned)
            dialogs.error(root, QStringLiteral("Save Error"),
                          QStringLiteral("The show settings could not be saved. They stay as they are while "
                                         "the program runs.\n\n%1")
                              .arg(saved.error));
        show_settings_warned = true;
        return;
    }
    stored_show_settings = s;
}

Status QELBingoApp::reset_show_settings() {
    const ShowSettings start;
    stored_show_settings.reset();
    for (const EntryField& f : ENTRY_FIELDS)
        if (QLineEdit* entry = this->*f.entry)
            entry->setText(setting_number_text(start.*f.value, f.decimal_point));
    if (slider_guest_font)
        slider_guest_font->setValue(start.guest_font_size);
    if (slider_card_font)
        slider_card_font->setValue(start.card_font_size);
    if (chk_auto_play)
        chk_auto_play->setChecked(start.auto_play);
    if (winner_check().game_mode() != start.game_mode)
        winner_check().set_game_mode(start.game_mode);
    guest_screen_name = start.guest_screen_name;
    set_even_loudness_control(start.even_loudness);
    stored_show_settings = start;
    // No file is a first start; the next change writes one again.
    const QString path = show_settings_path(paths.data_folder);
    QFile file(path);
    if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !file.remove()) {
        // Cannot remove it: the start values written over it give the same next start.
        const Status rewritten = save_show_settings_file(path, start);
        if (!rewritten)
            return rewritten;
    }
    return Status::success();
}

void QELBingoApp::connect_show_settings() {
    if (!settings_context)
        settings_context = std::make_unique<QObject>();
    const auto save = [this] { save_show_settings(); };
    for (const EntryField& f : ENTRY_FIELDS)
        if (QLineEdit* entry = this->*f.entry) {
            // Every change that leaves a number is kept, so a program closed while the cursor is still in
            // the entry keeps the new value too.
            QObject::connect(entry, &QLineEdit::textChanged, settings_context.get(), save);
            QObject::connect(entry, &QLineEdit::editingFinished, settings_context.get(), save);
        }
    for (QSlider* slider : {slider_guest_font, slider_card_font})
        if (slider) {
            // While the host drags, the value is written once, on release.
            QObject::connect(slider, &QSlider::valueChanged, settings_context.get(), [this, slider] {
                if (!slider->isSliderDown())
                    save_show_settings();
            });
            QObject::connect(slider, &QSlider::sliderReleased, settings_context.get(), save);
        }
    if (chk_auto_play)
        QObject::connect(chk_auto_play, &QCheckBox::toggled, settings_context.get(), save);
}
