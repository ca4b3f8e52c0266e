// CHECK GAME and even loudness: the pre-show check of the selected game on worker threads, its windows,
// and the per-track gain that playback applies. UI thread only, except the workers' callbacks, which
// only post.
#include "console/pre_show_check.h"
#include "audio/audio_mixer.h"
#include "audio/decode_process.h"
#include "base/post_box.h"
#include "base/window_place.h"
#include "cards/card_fonts.h"
#include "console/check_game_state.h"
#include "console/clip_start.h"
#include "console/game_store.h"
#include "console/main_window_controls.h"
#include "console/main_window_widgets.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "precheck/check_game_window.h"
#include "precheck/track_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QString data_file(const QELBingoApp& app) {
    return QDir(app.data_folder()).filePath(LOUDNESS_FILE_NAME);
}

std::optional<ClipWindow> clip_window(const QELBingoApp& app, QString* why) {
    const auto start = app.settings().start_offset();
    const auto play = app.settings().play_duration();
    if (!start || !play) {
        *why = !start ? start.error : play.error;
        return std::nullopt;
    }
    return ClipWindow{static_cast<double>(*start), static_cast<double>(*play)};
}

LoudnessEntry entry_of(const TrackAnalysis& a) {
    return a.loudness;
}

TrackAnalysis analysis_of(const LoudnessEntry& e) {
    TrackAnalysis a;
    a.loudness = e;
    a.track_length_s = e.length_s;
    a.decoded_s = e.decoded_s;
    return a;
}

// The main window's controls, where the host sees them: what the check's windows must not hide. The
// lists (tracks, history) and scroll bars are not among them: the check is about those tracks.
std::vector<QRect> controls_of(QWidget* root) {
    const auto in_a_list = [root](const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (qobject_cast<const QAbstractItemView*>(p))
                return true;
        return false;
    };
    std::vector<QRect> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QSlider*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w);
        if (control && w->window() == root && w->isVisibleTo(root) && !in_a_list(w))
            out.emplace_back(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    return out;
}

// Shown beside the main window where the screen has room, else over a part of it without controls,
// made smaller down to `smallest` if it must: a window over EVEN LOUDNESS or PLAY would keep the host
// from them while the check's results are read.
void place_clear_of_controls(QWidget* window, QWidget* root, QSize smallest) {
    const QScreen* screen = root->screen();
    if (!screen)
        return;
    const QSize frame_extra = window->frameGeometry().size() - window->size();
    const QRect owner = root->frameGeometry();
    const QRect place = place_clear_of(window->frameGeometry().size(), smallest + frame_extra, owner,
                                       screen->availableGeometry(), controls_of(root));
    window->resize(place.size() - frame_extra);
    window->move(place.topLeft());
}

// A clip that gave sound to measure has a loudness worth keeping.
bool gave_loudness(const TrackAnalysis& a) {
    return a.outcome == TrackAnalysis::Outcome::ok && a.decoded_s > 0;
}

// On a worker at the end of a run: adds what the run measured (`analyses` in the order of `paths`) to
// `measured` and writes the loudness file, kept even when the run was cancelled part-way.
void keep_measured_loudness(const QString& file, QHash<QString, LoudnessEntry>& measured,
                            const std::vector<TrackAnalysis>& analyses, const std::vector<QString>& paths,
                            const ClipWindow& window) {
    for (std::size_t i = 0; i < analyses.size() && i < paths.size(); ++i)
        if (gave_loudness(analyses[i]))
            if (const QString key = track_cache_key(paths[i], window); !key.isEmpty())
                measured.insert(key, entry_of(analyses[i]));
    save_loudness_cache(file, measured);
}

// Typing "45" in Start(s) passes through "4": the measuring starts once the number has settled.
constexpr int MEASURE_AFTER_MS = 700;

QString game_of(const QELBingoApp& app) {
    if (QString name = app.games().current_name(); !name.isEmpty())
        return name;
    return app.ui().game_selector ? app.ui().game_selector->currentText() : QString();
}
} // namespace

PreShowCheck::PreShowCheck(QELBingoApp& app) : app_(app) {}
PreShowCheck::~PreShowCheck() = default;

CheckGameState& PreShowCheck::check_game_state() {
    if (!state_) {
        state_ = std::make_shared<CheckGameState>();
        state_->target = std::make_unique<PostTarget>();
        const LoudnessCacheLoad load = load_loudness_cache(data_file(app_));
        state_->measured = load.entries;
    }
    return *state_;
}

PreShowCheckControls PreShowCheck::make_controls(QWidget* parent) {
    auto* row_widget = new QWidget(parent);
    auto* column = new QVBoxLayout(row_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* btn_check_game = make_button(
        row_widget, QStringLiteral("CHECK GAME"), [this] { check_game(); }, QStringLiteral("#0e7490"));
    btn_check_game->setToolTip(
        QStringLiteral("Check every clip of the selected game before the show: files that will "
                       "not play, clips in silence or past the end, loudness, and titles."));
    row->addWidget(btn_check_game, 1);
    auto* chk_even_loudness = new QCheckBox(QStringLiteral("EVEN LOUDNESS"), row_widget);
    even_loudness_box_ = chk_even_loudness;
    chk_even_loudness->setAccessibleName(QStringLiteral("EVEN LOUDNESS"));
    chk_even_loudness->setToolTip(
        QStringLiteral("Play every checked clip at the game's common loudness: loud "
                       "tracks are turned down, quiet ones up as far as they can go "
                       "without distortion."));
    chk_even_loudness->setStyleSheet(QStringLiteral("QCheckBox { color: white; font-weight: bold; }"));
    chk_even_loudness->setChecked(even_loudness_);
    QObject::connect(chk_even_loudness, &QCheckBox::toggled, chk_even_loudness, [this](bool on) {
        even_loudness_chosen_ = true;
        set_even_loudness(on);
    });
    row->addWidget(chk_even_loudness);
    // Always one line high, empty or not, so the list below never moves when it speaks.
    loudness_status_ = one_height_label(QString(), 1, 7, row_widget);
    loudness_status_->setSizePolicy(QSizePolicy::Ignored,
                                    QSizePolicy::Fixed); // a long text never widens the column
    loudness_status_->setAccessibleName(QStringLiteral("Even loudness status"));
    loudness_status_->setToolTip(
        QStringLiteral("Which clips play at their own level under EVEN LOUDNESS, while their loudness is "
                       "measured for the current Start(s) and Play(s)."));
    loudness_status_->setStyleSheet(QStringLiteral("QLabel { color: #fde68a; }"));
    column->addWidget(loudness_status_);
    show_measuring_status();
    return {row_widget, btn_check_game, chk_even_loudness, loudness_status_};
}

void PreShowCheck::set_even_loudness_control(bool on) {
    even_loudness_ = on;
    if (even_loudness_box_ && even_loudness_box_->isChecked() != on) {
        const QSignalBlocker quiet(even_loudness_box_);
        even_loudness_box_->setChecked(on);
    }
    show_measuring_status();
    keep_clips_measured();
}

void PreShowCheck::set_even_loudness(bool on) {
    set_even_loudness_control(on);
    app_.settings().save();
}

void PreShowCheck::check_game() {
    if (!app_.games().current() || app_.games().current()->empty()) {
        app_.dialogs().warning(app_.root(), QStringLiteral("Warning"),
                               QStringLiteral("Select a game first."));
        return;
    }
    CheckGameState& s = check_game_state();
    if (s.run && s.progress) {
        s.progress->raise();
        s.progress->activateWindow();
        return;
    }
    QString why;
    const auto window = clip_window(app_, &why);
    if (!window) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), why);
        return;
    }
    // The check measures every clip; what the background measuring found so far is kept.
    s.measuring.reset();
    s.unmeasurable.clear();
    s.window = *window;
    s.game = game_of(app_);
    s.playlist = app_.games().current();
    s.snapshot = *app_.games().current();
    std::vector<QString> paths;
    paths.reserve(s.snapshot.size());
    for (const SongEntry& song : s.snapshot)
        paths.push_back(song.file);
    // Known analyses: this run's, and measured loudness kept from earlier runs (same file, same window).
    QHash<QString, TrackAnalysis> known = s.analysed;
    for (auto it = s.measured.cbegin(); it != s.measured.cend(); ++it)
        if (!known.contains(it.key()))
            known.insert(it.key(), analysis_of(it.value()));
    if (s.results)
        s.results->close();
    const int total = static_cast<int>(paths.size());
    const std::vector<QString> paths_for_keys = paths;
    s.progress = new CheckProgressWindow(app_.root(), s.game, total, [this] { cancel_check_game(); });
    s.progress->show();
    place_clear_of_controls(s.progress, app_.root(), s.progress->size());
    const std::shared_ptr<PostBox> box = s.target->box();
    const int generation = ++s.generation;
    // The workers get copies that share no data with the UI thread's: Qt decides by a relaxed read of
    // the share count whether a write must copy first, which orders nothing between threads.
    known.detach();
    QHash<QString, LoudnessEntry> measured_so_far = s.measured;
    measured_so_far.detach();
    auto analysed =
        posting<QString, TrackAnalysis>(box, [this, generation](const QString& key, const TrackAnalysis& a) {
            CheckGameState& st = check_game_state();
            if (generation != st.generation)
                return;
            if (!key.isEmpty()) {
                st.analysed.insert(key, a);
                if (a.outcome == TrackAnalysis::Outcome::ok)
                    st.measured.insert(key, entry_of(a));
            }
            if (st.progress && st.run)
                st.progress->set_done(st.run->finished(), st.run->total());
        });
    auto finished = posting<std::vector<TrackAnalysis>, bool>(
        box, [this, generation](const std::vector<TrackAnalysis>& analyses, bool cancelled) {
            finish_check_game(generation, analyses, cancelled);
        });
    s.run = std::make_unique<TrackCheckRun>(
        std::move(paths), *window, std::move(known),
        [analysed](int, const QString& key, const TrackAnalysis& a) { analysed(key, a); },
        // On the last worker: what the UI thread would otherwise stall on at the end (writing the
        // loudness file, reading the cards' fonts for the title check) is done here, before the post.
        [finished, file = data_file(app_), measured = std::move(measured_so_far), keyed = paths_for_keys,
         window = *window](std::vector<TrackAnalysis> analyses, bool cancelled) mutable {
            keep_measured_loudness(file, measured, analyses, keyed, window);
            card_unicode_fonts();
            finished(std::move(analyses), cancelled);
        },
        workers_);
}

void PreShowCheck::cancel_check_game() {
    if (state_ && state_->run)
        state_->run->cancel();
}

void PreShowCheck::finish_check_game(int generation, const std::vector<TrackAnalysis>& analyses,
                                     bool cancelled) {
    CheckGameState& s = check_game_state();
    if (generation != s.generation)
        return;
    s.run.reset();
    if (s.progress)
        s.progress->close();
    keep_clips_measured();
    if (cancelled)
        return;
    s.analyses = analyses;
    if (!even_loudness_chosen_ && !even_loudness_)
        set_even_loudness(true);
    show_check_results();
}

void PreShowCheck::show_check_results() {
    CheckGameState& s = check_game_state();
    const std::vector<TrackProblem> problems = find_track_problems(
        s.snapshot, s.analyses, s.window, card_unicode_fonts(), app_.settings().card_font_size());
    std::vector<CheckResultRow> rows;
    // A song that failed to start during this run's show and that the check cannot fault otherwise (a
    // helper that ran out of time under load, say) still goes first: the room has seen it fail.
    for (std::size_t i = 0; i < s.snapshot.size(); ++i) {
        const bool file_fault = std::any_of(problems.begin(), problems.end(), [&](const TrackProblem& p) {
            return p.track == static_cast<int>(i) && p.kind <= TrackProblemKind::cannot_start;
        });
        if (!file_fault && app_.show().failed_start_paths().contains(s.snapshot[i].file))
            rows.push_back({static_cast<int>(i), s.snapshot[i].title,
                            QStringLiteral("Did not start in the show"),
                            QStringLiteral("It failed to start earlier in this run.")});
    }
    for (const TrackProblem& p : problems)
        rows.push_back({p.track, s.snapshot[static_cast<std::size_t>(p.track)].title,
                        track_problem_text(p.kind), p.detail});
    if (!s.results) {
        CheckResultWindow::Actions actions;
        actions.play = [this](int track) { play_checked_clip(track); };
        actions.rename = [this](int track) { mend_checked_track(track, false); };
        actions.remove = [this](int track) { mend_checked_track(track, true); };
        s.results = new CheckResultWindow(app_.root(), std::move(actions));
    }
    s.results->show_rows(s.game, static_cast<int>(s.snapshot.size()), rows);
    const bool placed = s.results->isVisible();
    s.results->show();
    if (!placed)
        place_clear_of_controls(s.results, app_.root(), CheckResultWindow::smallest_size());
    s.results->raise();
}

void PreShowCheck::play_checked_clip(int track) {
    CheckGameState& s = check_game_state();
    if (!app_.audio() || track < 0 || track >= static_cast<int>(s.snapshot.size()))
        return;
    if (app_.show().is_playing() || app_.show().song_start_pending()) {
        app_.dialogs().info(
            app_.root(), QStringLiteral("Check Game"),
            QStringLiteral("A song is playing. Stop the game to listen to a clip from the check."));
        return;
    }
    const SongEntry song = s.snapshot[static_cast<std::size_t>(track)];
    const auto fade_in = app_.settings().fade_in_time();
    s.clip.reset(); // an earlier press still on its way never sounds
    auto request =
        app_.audio()->request_music(song.file, song.title, static_cast<int>(s.window.start_s),
                                    fade_in ? static_cast<int>(*fade_in * 1000.0) : 0, s.window.play_s);
    if (!request) {
        app_.dialogs().error(app_.root(), QStringLiteral("Error"), request.error);
        return;
    }
    // The helper decodes while the windows go on (a damaged file may take it seconds to give up).
    const auto clip = std::make_shared<MusicRequest>(std::move(*request));
    s.clip = clip;
    await_first_second(*clip, app_.show().post_box(),
                       [this, weak = std::weak_ptr<MusicRequest>(clip), file = song.file](bool in_time) {
                           CheckGameState& state = check_game_state();
                           const auto mine = weak.lock();
                           if (!mine || state.clip != mine)
                               return; // replaced by a newer press
                           state.clip.reset();
                           if (app_.show().is_playing() || app_.show().song_start_pending())
                               return; // the show went on meanwhile; it has the speakers
                           app_.audio()->set_track_gain(even_loudness_gain_for(file));
                           const Status started = app_.audio()->play_requested(*mine, in_time);
                           if (!started)
                               app_.dialogs().error(app_.root(), QStringLiteral("Error"), started.error);
                       });
}

void PreShowCheck::mend_checked_track(int track, bool remove) {
    CheckGameState& s = check_game_state();
    // The check's row numbers are the game's; mending goes through the library's own rename and delete,
    // which act on the selected row of the track list.
    if (s.playlist != app_.games().current() || !app_.ui().tree || track < 0 ||
        track >= static_cast<int>(app_.games().current()->size()) ||
        (*app_.games().current())[static_cast<std::size_t>(track)] !=
            s.snapshot[static_cast<std::size_t>(track)]) {
        app_.dialogs().warning(app_.root(), QStringLiteral("Check Game"),
                               QStringLiteral("The game has changed since it was checked. Check it again."));
        return;
    }
    QTreeWidgetItem* item = app_.ui().tree->topLevelItem(track);
    if (!item)
        return;
    app_.ui().tree->clearSelection();
    item->setSelected(true);
    app_.ui().tree->setCurrentItem(item);
    const std::size_t before = app_.games().current()->size();
    if (remove)
        app_.games().delete_single_track();
    else
        app_.games().rename_song_permanent();
    if (remove && app_.games().current()->size() < before) {
        s.snapshot.erase(s.snapshot.begin() + track);
        if (track < static_cast<int>(s.analyses.size()))
            s.analyses.erase(s.analyses.begin() + track);
    } else if (!remove) {
        s.snapshot[static_cast<std::size_t>(track)] =
            (*app_.games().current())[static_cast<std::size_t>(track)];
    }
    if (s.results)
        show_check_results();
}

double PreShowCheck::even_loudness_gain_for(const QString& path) {
    if (!even_loudness_ || !app_.games().current())
        return 1.0;
    QString why;
    const auto window = clip_window(app_, &why);
    if (!window)
        return 1.0;
    CheckGameState& s = check_game_state();
    // The game's common level: the middle of its measured, non-silent clips.
    std::vector<TrackAnalysis> measured;
    std::optional<LoudnessEntry> mine;
    for (const SongEntry& song : *app_.games().current()) {
        auto it = s.measured.constFind(track_cache_key(song.file, *window));
        if (it == s.measured.constEnd())
            continue;
        measured.push_back(analysis_of(*it));
        if (song.file == path)
            mine = *it;
    }
    if (!mine || !mine->has_lufs)
        return 1.0;
    return even_loudness_gain(mine->lufs, mine->sample_peak, game_median_lufs(measured));
}

void PreShowCheck::keep_clips_measured() {
    if (!measure_soon_) {
        measure_soon_ = std::make_unique<QTimer>();
        measure_soon_->setSingleShot(true);
        QObject::connect(measure_soon_.get(), &QTimer::timeout, [this] { measure_missing_clips(); });
    }
    measure_soon_->start(MEASURE_AFTER_MS);
}

void PreShowCheck::measure_missing_clips() {
    CheckGameState& s = check_game_state();
    QString why;
    const auto window = clip_window(app_, &why);
    const PlaylistRef game = app_.games().current();
    std::vector<QString> missing;
    QString what;
    if (even_loudness_ && window && game && !s.run) {
        what = QStringLiteral("%1 %2").arg(window->start_s).arg(window->play_s);
        for (const SongEntry& song : *game) {
            const QString key = track_cache_key(song.file, *window);
            what += QLatin1Char('\n') + song.file;
            if (!key.isEmpty() && !s.measured.contains(key) && !s.unmeasurable.contains(key))
                missing.push_back(song.file);
        }
    }
    if (s.measuring && what == s.measuring_what)
        return; // already on it
    s.measuring.reset();
    ++s.measuring_generation;
    s.measuring_what = what;
    s.measuring_done = 0;
    s.measuring_total = static_cast<int>(missing.size());
    if (missing.empty()) {
        show_measuring_status();
        return;
    }
    const std::shared_ptr<PostBox> box = s.target->box();
    const int generation = s.measuring_generation;
    auto measured_one =
        posting<QString, TrackAnalysis>(box, [this, generation](const QString& key, const TrackAnalysis& a) {
            CheckGameState& st = check_game_state();
            if (generation != st.measuring_generation || key.isEmpty())
                return;
            if (gave_loudness(a))
                st.measured.insert(key, entry_of(a));
            else
                st.unmeasurable.insert(key);
            ++st.measuring_done;
            show_measuring_status();
        });
    auto finished = posting<int>(box, [this](int gen) { finish_measuring(gen); });
    QHash<QString, LoudnessEntry> measured_so_far = s.measured;
    measured_so_far.detach(); // see check_game(): the workers share no data with the UI thread
    std::vector<QString> paths = missing;
    s.measuring = std::make_unique<TrackCheckRun>(
        std::move(missing), *window, QHash<QString, TrackAnalysis>{},
        [measured_one](int, const QString& key, const TrackAnalysis& a) { measured_one(key, a); },
        // On the last worker, as for CHECK GAME: the file is written here, not on the UI thread.
        [finished, generation, file = data_file(app_), measured = std::move(measured_so_far),
         paths = std::move(paths),
         window = *window](const std::vector<TrackAnalysis>& analyses, bool) mutable {
            keep_measured_loudness(file, measured, analyses, paths, window);
            finished(generation);
        },
        1); // one clip at a time: the show goes on meanwhile
    show_measuring_status();
}

void PreShowCheck::finish_measuring(int generation) {
    CheckGameState& s = check_game_state();
    if (generation != s.measuring_generation)
        return;
    s.measuring.reset();
    show_measuring_status();
}

void PreShowCheck::show_measuring_status() {
    if (!loudness_status_)
        return;
    QString text;
    if (even_loudness_ && state_) {
        const CheckGameState& s = *state_;
        if (s.measuring && s.measuring_done < s.measuring_total) {
            text = QStringLiteral(
                       "Measuring loudness: %1 of %2 clips. Until then a clip plays at its own level.")
                       .arg(s.measuring_done)
                       .arg(s.measuring_total);
        } else if (const int failed = unmeasurable_in_game(); failed > 0) {
            text = QStringLiteral("%1 of the game's clips could not be measured and play at their own level: "
                                  "CHECK GAME tells why.")
                       .arg(failed);
        }
    }
    loudness_status_->setText(text);
    loudness_status_->setAccessibleDescription(text);
}

int PreShowCheck::unmeasurable_in_game() const {
    QString why;
    const auto window = clip_window(app_, &why);
    if (!state_ || !window || !app_.games().current())
        return 0;
    int n = 0;
    for (const SongEntry& song : *app_.games().current())
        n += state_->unmeasurable.contains(track_cache_key(song.file, *window)) ? 1 : 0;
    return n;
}
