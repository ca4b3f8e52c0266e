// The show settings: their reads from the controls, and restoring, writing and resetting the values
// kept between runs.
#include "console/show_settings_store.h"
#include "base/setting_text.h"
#include "console/game_store.h"
#include "console/pre_show_check.h"
#include "console/qel_bingo_app.h"
#include "console/winner_check.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>

namespace {
struct EntryField {
    QLineEdit* MainWindowControls::*entry;
    double ShowSettings::*value;
    bool decimal_point;
};

const EntryField ENTRY_FIELDS[] = {
    {&MainWindowControls::edit_start, &ShowSettings::start_s, false},
    {&MainWindowControls::edit_play, &ShowSettings::play_s, false},
    {&MainWindowControls::edit_reveal, &ShowSettings::reveal_s, false},
    {&MainWindowControls::edit_fade_in, &ShowSettings::fade_in_s, true},
    {&MainWindowControls::edit_fade_out, &ShowSettings::fade_out_s, true},
};

Result<int> read_int_setting(const QLineEdit* entry, const QString& label) {
    return parse_setting_int(entry ? entry->text() : QString(), label);
}
Result<double> read_real_setting(const QLineEdit* entry, const QString& label) {
    return parse_setting_number(entry ? entry->text() : QString(), label);
}
} // namespace

ShowSettingsStore::ShowSettingsStore(QELBingoApp& app) : app_(app), receiver_(std::make_unique<QObject>()) {}
ShowSettingsStore::~ShowSettingsStore() = default;

Result<int> ShowSettingsStore::start_offset() const {
    return read_int_setting(app_.ui().edit_start, QStringLiteral("Start(s):"));
}
Result<int> ShowSettingsStore::play_duration() const {
    return read_int_setting(app_.ui().edit_play, QStringLiteral("Play(s):"));
}
Result<int> ShowSettingsStore::reveal_time() const {
    return read_int_setting(app_.ui().edit_reveal, QStringLiteral("Reveal(s):"));
}
Result<double> ShowSettingsStore::fade_in_time() const {
    return read_real_setting(app_.ui().edit_fade_in, QStringLiteral("Fade In:"));
}
Result<double> ShowSettingsStore::fade_out_time() const {
    return read_real_setting(app_.ui().edit_fade_out, QStringLiteral("Fade Out:"));
}
int ShowSettingsStore::guest_font_size() const {
    return app_.ui().slider_guest_font ? app_.ui().slider_guest_font->value() : 60;
}
int ShowSettingsStore::card_font_size() const {
    return app_.ui().slider_card_font ? app_.ui().slider_card_font->value() : 11;
}
bool ShowSettingsStore::auto_play_active() const {
    return app_.ui().chk_auto_play ? app_.ui().chk_auto_play->isChecked() : true;
}

void ShowSettingsStore::put_into_controls(const ShowSettings& s) {
    for (const EntryField& f : ENTRY_FIELDS)
        if (QLineEdit* entry = app_.ui().*f.entry)
            entry->setText(setting_number_text(s.*f.value, f.decimal_point));
    if (app_.ui().slider_guest_font)
        app_.ui().slider_guest_font->setValue(s.guest_font_size);
    if (app_.ui().slider_card_font)
        app_.ui().slider_card_font->setValue(s.card_font_size);
    if (app_.ui().chk_auto_play)
        app_.ui().chk_auto_play->setChecked(s.auto_play);
    if (s.game_mode != app_.winner_check().game_mode())
        app_.winner_check().set_game_mode(s.game_mode);
    guest_screen_name_ = s.guest_screen_name;
    app_.precheck().set_even_loudness_control(s.even_loudness);
}

void ShowSettingsStore::restore() {
    const ShowSettingsLoad load = load_show_settings_file(show_settings_path(app_.paths().data_folder));
    const ShowSettings& s = load.settings;
    // Controls are set before stored_ exists, so none of their change signals writes.
    stored_.reset();
    put_into_controls(s);
    if (!s.last_game.isEmpty() && app_.games().library().contains(s.last_game) && app_.ui().game_selector) {
        app_.ui().game_selector->setEditText(s.last_game);
        app_.games().on_game_selected();
    }
    stored_ = s;
    // A game that has gone since is no longer the last one; the file says so from now on.
    stored_->last_game = app_.games().current_name();
}

void ShowSettingsStore::save() {
    if (!stored_)
        return;
    ShowSettings s = *stored_;
    for (const EntryField& f : ENTRY_FIELDS) {
        QLineEdit* entry = app_.ui().*f.entry;
        if (!entry)
            continue;
        // A text that is not a number is not stored: the file keeps the last number, and the next start
        // shows that.
        if (const auto number = parse_setting_number(entry->text(), entry->accessibleName()))
            s.*f.value = *number;
    }
    if (app_.ui().slider_guest_font)
        s.guest_font_size = app_.ui().slider_guest_font->value();
    if (app_.ui().slider_card_font)
        s.card_font_size = app_.ui().slider_card_font->value();
    if (app_.ui().chk_auto_play)
        s.auto_play = app_.ui().chk_auto_play->isChecked();
    s.game_mode = app_.winner_check().game_mode();
    s.last_game = app_.games().current_name();
    s.guest_screen_name = guest_screen_name_;
    s.even_loudness = app_.precheck().even_loudness();
    const QString path = show_settings_path(app_.paths().data_folder);
    if (s == *stored_ && QFileInfo::exists(path))
        return;
    const Status saved = save_show_settings_file(path, s);
    if (!saved) {
        // The settings stay in their controls for this run; one box is enough, not one per keystroke.
        if (!warned_)
            app_.dialogs().error(
                app_.root(), QStringLiteral("Save Error"),
                QStringLiteral("The show settings could not be saved. They stay as they are while "
                               "the program runs.\n\n%1")
                    .arg(saved.error));
        warned_ = true;
        return;
    }
    stored_ = s;
}

Status ShowSettingsStore::reset() {
    const ShowSettings start;
    stored_.reset();
    put_into_controls(start);
    stored_ = start;
    // No file is a first start; the next change writes one again.
    const QString path = show_settings_path(app_.paths().data_folder);
    QFile file(path);
    if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !file.remove()) {
        // Cannot remove it: the start values written over it give the same next start.
        const Status rewritten = save_show_settings_file(path, start);
        if (!rewritten)
            return rewritten;
    }
    return Status::success();
}

void ShowSettingsStore::connect_controls() {
    const auto write = [this] { save(); };
    for (const EntryField& f : ENTRY_FIELDS)
        if (QLineEdit* entry = app_.ui().*f.entry) {
            // Every change that leaves a number is kept, so a program closed while the cursor is still in
            // the entry keeps the new value too.
            QObject::connect(entry, &QLineEdit::textChanged, receiver_.get(), write);
            QObject::connect(entry, &QLineEdit::editingFinished, receiver_.get(), write);
        }
    // A new clip window is a new loudness for every clip.
    for (QLineEdit* entry : {app_.ui().edit_start, app_.ui().edit_play})
        if (entry)
            QObject::connect(entry, &QLineEdit::textChanged, receiver_.get(),
                             [this] { app_.precheck().keep_clips_measured(); });
    for (QSlider* slider : {app_.ui().slider_guest_font, app_.ui().slider_card_font})
        if (slider) {
            // While the host drags, the value is written once, on release.
            QObject::connect(slider, &QSlider::valueChanged, receiver_.get(), [this, slider] {
                if (!slider->isSliderDown())
                    save();
            });
            QObject::connect(slider, &QSlider::sliderReleased, receiver_.get(), write);
        }
    if (app_.ui().chk_auto_play)
        QObject::connect(app_.ui().chk_auto_play, &QCheckBox::toggled, receiver_.get(), write);
}
