// The main window: one builder per panel, top to bottom, filling the controls the console keeps.
#include "base/palette.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "console/header_pictures.h"
#include "console/insight.h"
#include "console/insight_panel.h"
#include "console/main_window_widgets.h"
#include "console/night.h"
#include "console/players.h"
#include "console/online.h"
#include "console/pre_show_check.h"
#include "console/printing.h"
#include "console/qel_bingo_app.h"
#include "console/show.h"
#include "console/show_settings_store.h"
#include "console/wheel.h"
#include "console/winner_check.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Fill colour of the right column, used both for its palette and as the background passed to every
// label and frame built inside it.
const QString SLATE = QStringLiteral("#1e293b");
const QString WHITE = QStringLiteral("white");

// Builds the whole main window in one pass, storing each control the console keeps into ui_ as it
// is made. It is used as a temporary in setup_ui, so button lambdas capture a pointer to the
// application and never the builder, which is gone by the time any button is clicked.
class MainWindowBuilder {
  public:
    MainWindowBuilder(QELBingoApp& app, MainWindowControls& ui) : app_(app), ui_(ui) {}

    // scroll_area must run first: it sets ui_.scroll_content, which header, stats_bar and the body
    // all use as their parent.
    void build(QWidget* root) {
        QVBoxLayout* column = scroll_area(root);
        column->addWidget(header(ui_.scroll_content));
        column->addWidget(stats_bar(ui_.scroll_content));
        // Body: two columns sharing the spare width.
        auto* body = frame_on(ui_.scroll_content, QEL_NAVY);
        auto* body_row = new QHBoxLayout(body);
        body_row->setContentsMargins(20, 10, 20, 10);
        body_row->setSpacing(20);
        // Stretch 1 gives the body all spare height; the header and stats bar, added with stretch
        // 0, keep their natural height.
        column->addWidget(body, 1);
        // Equal stretch factors of 1 split the body's width evenly between the two columns.
        body_row->addWidget(left_column(body), 1);
        body_row->addWidget(right_column(body), 1);
    }

  private:
    // The scrolled main area: one inner frame as wide as the visible area, scrolling vertically; only on a
    // screen narrower than the frame can be does it scroll sideways too, so no control is out of reach.
    QVBoxLayout* scroll_area(QWidget* root) {
        // Zero margins let the navy frame reach the root's edges, so no differently coloured
        // border shows around it.
        auto* root_layout = new QVBoxLayout(root);
        root_layout->setContentsMargins(0, 0, 0, 0);
        ui_.outer_container = frame_on(root, QEL_NAVY);
        root_layout->addWidget(ui_.outer_container);
        auto* outer_layout = new QHBoxLayout(ui_.outer_container);
        outer_layout->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea(ui_.outer_container);
        ui_.main_scroll_area = area;
        area->setFrameShape(QFrame::NoFrame);
        // A resizable widget is resized to the viewport, which is what keeps the content as wide
        // as the visible area until its minimum width no longer fits.
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Keeping the vertical bar always shown keeps the viewport width constant, so the content
        // does not jump sideways when its height crosses the visible height.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The palette goes on both the area and its viewport, and the viewport fills its own
        // background, so any strip not covered by the content is navy too.
        QPalette pal = area->palette();
        pal.setColor(QPalette::Window, QColor(QEL_NAVY));
        area->setPalette(pal);
        area->viewport()->setPalette(pal);
        area->viewport()->setAutoFillBackground(true);
        area->setAccessibleName(QStringLiteral("Main area"));
        ui_.main_scroll_bar = area->verticalScrollBar();
        ui_.main_scroll_bar->setAccessibleName(QStringLiteral("Main area scrollbar"));
        outer_layout->addWidget(area);
        // Made without a parent; setWidget below reparents it into the area's viewport, and the
        // scroll area then owns it.
        ui_.scroll_content = frame_on(nullptr, QEL_NAVY);
        ui_.scroll_content->setObjectName(QStringLiteral("ui_root"));
        auto* column = new QVBoxLayout(ui_.scroll_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        area->setWidget(ui_.scroll_content);
        install_wheel_handler(&app_);
        // The caller adds the header, stats bar and body to this column in that order, top to
        // bottom.
        return column;
    }

    QWidget* header(QWidget* parent) {
        const ResourcePaths& res = app_.resources();
        auto* header = frame_on(parent, QEL_NAVY);
        auto* header_row = new QHBoxLayout(header);
        header_row->setContentsMargins(0, 10, 0, 10);
        header_row->setSpacing(0);
        // A logo needs both the resource flag and a successful load; if the image comes back null,
        // the row gets neither the label nor its 10 px spacings and starts with the title.
        if (res.has_logo) {
            ui_.logo_image = load_header_logo(res.logo_path);
            if (!ui_.logo_image.isNull()) {
                auto* logo = new QLabel(header);
                logo->setPixmap(QPixmap::fromImage(ui_.logo_image));
                logo->setAccessibleName(QStringLiteral("Logo"));
                logo->setStyleSheet(QStringLiteral("background-color: %1;").arg(QEL_NAVY));
                header_row->addSpacing(10);
                header_row->addWidget(logo);
                header_row->addSpacing(10);
            }
        }
        header_row->addSpacing(20);
        header_row->addWidget(
            label_on(header, QStringLiteral("QEL GAMES MUSIC BINGO"), arial(28, true), QEL_PINK, QEL_NAVY));
        header_row->addSpacing(20);
        // This stretch pushes everything after it, the QR block and MASTER RESET, to the right
        // edge of the header.
        header_row->addStretch(1);
        auto* right_header = frame_on(header, QEL_NAVY);
        auto* right_row = new QHBoxLayout(right_header);
        right_row->setContentsMargins(0, 0, 0, 0);
        right_row->setSpacing(0);
        // Same two-step test as the logo; host_check_in reads ui_.host_qr_image, so it may only be
        // called after the image is stored here.
        if (res.has_host_qr) {
            ui_.host_qr_image = load_host_qr(res.host_qr_path);
            if (!ui_.host_qr_image.isNull()) {
                right_row->addSpacing(10);
                right_row->addWidget(host_check_in(right_header));
                right_row->addSpacing(10);
            }
        }
        right_row->addSpacing(10);
        // The button calls wipe_all_memory on the game store directly when clicked.
        right_row->addWidget(make_button(
            right_header, QStringLiteral("MASTER RESET"), [a = &app_] { a->games().wipe_all_memory(); },
            QStringLiteral("#7f1d1d")));
        right_row->addSpacing(10);
        header_row->addWidget(right_header);
        header_row->addSpacing(10);
        return header;
    }

    // A small column with a caption above the host QR picture, both centred horizontally; the
    // picture label is held at 80 x 80 px whatever the image size.
    QWidget* host_check_in(QWidget* parent) {
        auto* qr_block = frame_on(parent, QEL_NAVY);
        auto* qr_col = new QVBoxLayout(qr_block);
        qr_col->setContentsMargins(0, 0, 0, 0);
        qr_col->setSpacing(2);
        qr_col->addWidget(
            label_on(qr_block, QStringLiteral("Host Check in"), arial(10, true), WHITE, QEL_NAVY), 0,
            Qt::AlignHCenter);
        auto* qr = new QLabel(qr_block);
        qr->setPixmap(QPixmap::fromImage(ui_.host_qr_image));
        qr->setFixedSize(80, 80);
        qr->setAccessibleName(QStringLiteral("Host check-in QR code"));
        qr_col->addWidget(qr, 0, Qt::AlignHCenter);
        return qr_block;
    }

    // The stretch between the two labels keeps the song counter on the left edge and the countdown
    // on the right; both labels are kept in ui_ for the console to rewrite.
    QWidget* stats_bar(QWidget* parent) {
        auto* stats = frame_on(parent, QEL_NAVY);
        auto* stats_row = new QHBoxLayout(stats);
        stats_row->setContentsMargins(20, 0, 20, 0);
        ui_.lbl_song_counter =
            label_on(stats, QStringLiteral("Song: 0 / 0"), arial(14, true), WHITE, QEL_NAVY);
        show_live_text(ui_.lbl_song_counter, QStringLiteral("Song counter"));
        ui_.lbl_countdown =
            label_on(stats, QStringLiteral("TIMER: 00.0"), arial(24, true), QEL_YELLOW, QEL_NAVY);
        show_live_text(ui_.lbl_countdown, QStringLiteral("Countdown"));
        stats_row->addWidget(ui_.lbl_song_counter);
        stats_row->addStretch(1);
        stats_row->addWidget(ui_.lbl_countdown);
        return stats;
    }

    // Stacks the library section above the printing section. Consecutive addSpacing calls simply
    // add up, so two calls of 5 and 10 leave a 15 px gap.
    QWidget* left_column(QWidget* parent) {
        auto* left = frame_on(parent, QEL_NAVY);
        auto* lc = new QVBoxLayout(left);
        lc->setContentsMargins(10, 0, 10, 0);
        lc->setSpacing(0);
        lc->addWidget(heading(left, QStringLiteral("1. GAME LIBRARY"), QEL_NAVY), 0, Qt::AlignLeft);
        lc->addSpacing(5);
        lc->addWidget(game_selector(left));
        lc->addSpacing(5);
        auto* lib_buttons = frame_on(left, QEL_NAVY);
        auto* lib_row = button_row(lib_buttons, 4);
        // Captured by value in each button's lambda; the pointer stays valid after this builder is
        // destroyed.
        QELBingoApp* a = &app_;
        lib_row->addWidget(make_button(
            lib_buttons, QStringLiteral("\u2601\uFE0F GAME LIBRARY"),
            [a] { a->online().sync_cloud_library(); }, QStringLiteral("#059669")));
        lib_row->addWidget(make_button(
            lib_buttons, QStringLiteral("+ ADD FOLDER"), [a] { a->games().add_new_game(); },
            QStringLiteral("#1d4ed8")));
        lib_row->addWidget(make_button(
            lib_buttons, QStringLiteral("DELETE GAME"), [a] { a->games().delete_game(); },
            QStringLiteral("#b91c1c")));
        lc->addSpacing(5);
        lc->addWidget(lib_buttons);
        // Under DELETE GAME, in a row of its own: a fourth button in the row above would widen the
        // column past a small window.
        auto* rename = make_button(
            left, QStringLiteral("RENAME GAME"), [a] { a->games().rename_game(); },
            QStringLiteral("#0f766e"));
        rename->setToolTip(QStringLiteral("Gives the game in the game box a new name; its printed cards keep "
                                          "working under it."));
        lc->addSpacing(4);
        lc->addWidget(rename, 0, Qt::AlignRight);
        lc->addSpacing(4);
        // The pre-show check builds its own row; only its three controls are copied into ui_ so
        // the console can reach them, and the row itself goes into the layout.
        const PreShowCheckControls check = app_.precheck().make_controls(left);
        ui_.btn_check_game = check.check_game;
        ui_.chk_even_loudness = check.even_loudness;
        ui_.lbl_loudness_status = check.loudness_status;
        lc->addWidget(check.row);
        lc->addSpacing(5);
        lc->addSpacing(10);
        // Stretch 1 makes the track list the one part of the left column that takes extra height.
        lc->addWidget(track_list(left), 1);
        lc->addSpacing(10);
        lc->addSpacing(5);
        lc->addWidget(make_button(
            left, QStringLiteral("DELETE TRACK"), [a] { a->games().delete_single_track(); }, QEL_RED));
        lc->addSpacing(5);
        lc->addSpacing(10);
        lc->addWidget(heading(left, QStringLiteral("2. PRINTING"), QEL_NAVY), 0, Qt::AlignLeft);
        lc->addWidget(printing_box(left));
        lc->addSpacing(5);
        lc->addWidget(make_button(
            left, QStringLiteral("GENERATE PDF CARDS"), [a] { a->printing().generate_cards(); }, QEL_PINK));
        lc->addSpacing(5);
        return left;
    }

    QComboBox* game_selector(QWidget* parent) {
        auto* selector = new QComboBox(parent);
        ui_.game_selector = selector;
        // Editable so the host can type a name; NoInsert stops Enter from adding the typed text to
        // the list as a new item.
        selector->setEditable(true);
        selector->setInsertPolicy(QComboBox::NoInsert);
        // What the host types stays exactly as typed: it is the game name for DELETE GAME and printing.
        selector->setCompleter(nullptr);
        selector->setFont(arial(14));
        selector->setAccessibleName(QStringLiteral("Game"));
        selector->lineEdit()->setAccessibleName(QStringLiteral("Game"));
        // Items are added in the order the library container iterates, one per game name; the
        // playlists are not used here.
        for (const auto& [name, playlist] : app_.games().library())
            selector->addItem(name);
        // No index and empty edit text, so the window opens with no game chosen even when the
        // library has games.
        selector->setCurrentIndex(-1);
        selector->setEditText(QString());
        // When the window is destroyed after the application object, the selector losing its focus
        // reports an activation: the receiver goes with the object, so that never selects through a
        // dead one.
        QObject* receiver = app_.settings().receiver();
        QELBingoApp* a = &app_;
        // Choosing an item from the list and pressing Enter in the text field both lead to the
        // same on_game_selected call.
        QObject::connect(selector, &QComboBox::activated, receiver,
                         [a](int) { a->games().on_game_selected(); });
        QObject::connect(selector->lineEdit(), &QLineEdit::returnPressed, receiver,
                         [a] { a->games().on_game_selected(); });
        install_key_release_hook(&app_);
        return selector;
    }

    QTreeWidget* track_list(QWidget* parent) {
        auto* tree = new QTreeWidget(parent);
        ui_.tree = tree;
        // One column and no root decoration make the tree look like a flat list; extended
        // selection allows several tracks to be picked with Shift or Ctrl.
        tree->setColumnCount(1);
        tree->setHeaderLabels({QStringLiteral("Song Title")});
        tree->setRootIsDecorated(false);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setColumnWidth(0, 400);
        tree->setAccessibleName(QStringLiteral("Song Title"));
        tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        tree->header()->setStyleSheet(
            QStringLiteral("QHeaderView::section { background-color: #e2e8f0; color: black; "
                           "padding: 3px; border: 1px solid #94a3b8; }"));
        ui_.tree_scrollbar = tree->verticalScrollBar();
        ui_.tree_scrollbar->setAccessibleName(QStringLiteral("Song Title scrollbar"));
        const int row_h = tree->fontMetrics().height() + 6;
        // Room for eight rows plus the header and 4 px. For example, a font 16 px high gives rows
        // of 22 px: 22 * 8 + a 24 px header + 4 = 204 px minimum height.
        tree->setMinimumHeight(row_h * 8 + tree->header()->sizeHint().height() + 4);
        // The item and column arguments are discarded; a double-click anywhere on a row calls
        // rename_song_permanent.
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree,
                         [a = &app_](QTreeWidgetItem*, int) { a->games().rename_song_permanent(); });
        return tree;
    }

    QWidget* printing_box(QWidget* parent) {
        const QString bg = QStringLiteral("#334155");
        auto* print_box = frame_on(parent, bg);
        auto* print_row = new QHBoxLayout(print_box);
        print_row->setContentsMargins(10, 10, 10, 10);
        print_row->addWidget(
            label_on(print_box, QStringLiteral("Font Size:"), QApplication::font(), WHITE, bg));
        print_row->addSpacing(10);
        // The card font slider runs from 8 to 16 and starts at 11. Nothing else in this builder
        // assigns ui_.slider_card_font; the field itself is handed to value_slider.
        print_row->addWidget(
            value_slider(print_box, ui_.slider_card_font, QStringLiteral("Font Size:"), 8, 16, 11, bg));
        print_row->addSpacing(20);
        print_row->addWidget(label_on(print_box, QStringLiteral("Paper:"), QApplication::font(), WHITE, bg));
        print_row->addWidget(app_.printing().make_paper_control(print_box));
        // The stretch keeps the font and paper controls packed to the left of the grey box.
        print_row->addStretch(1);
        return print_box;
    }

    QWidget* right_column(QWidget* parent) {
        // A raised panel: QFrame draws its bevel from the Light and Dark palette roles, set below
        // alongside the slate fill.
        auto* right = new QFrame(parent);
        right->setObjectName(QStringLiteral("right_column"));
        right->setFrameShape(QFrame::Panel);
        right->setFrameShadow(QFrame::Raised);
        right->setLineWidth(2);
        QPalette pal = right->palette();
        pal.setColor(QPalette::Window, QColor(SLATE));
        pal.setColor(QPalette::Light, QColor(QStringLiteral("#64748b")));
        pal.setColor(QPalette::Dark, QColor(QStringLiteral("#020617")));
        right->setPalette(pal);
        right->setAutoFillBackground(true);
        auto* rc = new QVBoxLayout(right);
        rc->setContentsMargins(15, 15, 15, 15);
        rc->setSpacing(0);
        // The three sections are added in this order, top to bottom, all into the same layout rc.
        mode_panel(right, rc);
        player_controls(right, rc);
        tools(right, rc);
        return right;
    }

    void mode_panel(QWidget* right, QVBoxLayout* rc) {
        rc->addSpacing(5);
        rc->addWidget(heading(right, QStringLiteral("GAME MODE TRIGGERS"), SLATE), 0, Qt::AlignHCenter);
        rc->addSpacing(5);
        auto* modes = frame_on(right, SLATE);
        auto* mode_row = button_row(modes, 4);
        // Each button's lambda captures its own mode by value; the reference captures of modes and
        // mode_row are only used while the three calls below run.
        const auto mode_button = [&](const QString& text, GameMode mode) {
            auto* b = make_button(
                modes, text, [a = &app_, mode] { a->winner_check().set_game_mode(mode); },
                QStringLiteral("#475569"));
            mode_row->addWidget(b);
            return b;
        };
        ui_.btn_single = mode_button(QStringLiteral("SINGLE"), GameMode::Single);
        ui_.btn_double = mode_button(QStringLiteral("DOUBLE"), GameMode::Double);
        ui_.btn_blackout = mode_button(QStringLiteral("BLACKOUT"), GameMode::Blackout);
        rc->addSpacing(5);
        rc->addWidget(modes);
        rc->addSpacing(5);
        // Starts the game in SINGLE mode; this runs only after all three mode buttons are stored
        // in ui_.
        app_.winner_check().set_game_mode(GameMode::Single);
    }

    QWidget* settings_grid(QWidget* parent) {
        auto* grid_box = frame_on(parent, SLATE);
        auto* grid = new QGridLayout(grid_box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(5);
        grid->setVerticalSpacing(5);
        const auto labelled = [&](const QString& text, int row, int col) {
            grid->addWidget(label_on(grid_box, text, QApplication::font(), WHITE, SLATE), row, col,
                            Qt::AlignCenter);
        };
        // entry is a reference to a field of ui_, so assigning through it in the loop fills that
        // field; the const on the array does not block this, since the reference itself is what is
        // const.
        struct Entry {
            QLineEdit*& entry;
            const char* label;
            const char* value;
            int row, col;
        };
        // Each label sits in column col and its entry in col + 1: row 0 holds Start (0-1), Play
        // (2-3) and Reveal (4-5); row 1 holds Fade In (0-1) and Fade Out (2-3). The defaults are
        // 30, 42 and 15 seconds, with 1.0 for both fades.
        const Entry entries[] = {
            {ui_.edit_start, "Start(s):", "30", 0, 0},     {ui_.edit_play, "Play(s):", "42", 0, 2},
            {ui_.edit_reveal, "Reveal(s):", "15", 0, 4},   {ui_.edit_fade_in, "Fade In:", "1.0", 1, 0},
            {ui_.edit_fade_out, "Fade Out:", "1.0", 1, 2},
        };
        for (const Entry& e : entries) {
            const QString label = QString::fromLatin1(e.label);
            labelled(label, e.row, e.col);
            e.entry = setting_entry(grid_box, label, QString::fromLatin1(e.value));
            grid->addWidget(e.entry, e.row, e.col + 1, Qt::AlignCenter);
        }
        labelled(QStringLiteral("TV Font:"), 2, 0);
        // The TV font slider sits in row 2, spans columns 1 and 2, runs from 30 to 100 and starts
        // at 60.
        grid->addWidget(
            value_slider(grid_box, ui_.slider_guest_font, QStringLiteral("TV Font:"), 30, 100, 60, SLATE), 2,
            1, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
        return grid_box;
    }

    void player_controls(QWidget* right, QVBoxLayout* rc) {
        rc->addSpacing(10);
        rc->addWidget(heading(right, QStringLiteral("3. PLAYER CONTROLS"), SLATE), 0, Qt::AlignHCenter);
        rc->addSpacing(10);
        rc->addSpacing(5);
        rc->addWidget(settings_grid(right));
        rc->addSpacing(5);
        // Two lines of its font, whatever the title: the buttons below never move.
        ui_.lbl_now_playing = one_height_label(QStringLiteral("READY"), 2, 10, right);
        ui_.lbl_now_playing->setFont(arial(18, true));
        set_label_colour(ui_.lbl_now_playing, QEL_GREEN, SLATE);
        show_live_text(ui_.lbl_now_playing, QStringLiteral("Now playing"));
        ui_.lbl_now_playing->setMaximumWidth(400);
        ui_.lbl_now_playing->setAlignment(Qt::AlignCenter);
        rc->addSpacing(15);
        // No alignment in the layout: the label takes the column's width up to 400 px, centred.
        rc->addWidget(ui_.lbl_now_playing);
        rc->addSpacing(15);
        rc->addWidget(auto_play(right), 0, Qt::AlignHCenter);
        QELBingoApp* a = &app_;
        auto* transport = frame_on(right, SLATE);
        // PLAY / PAUSE and NEXT SONG sit on one row, and STOP and TALKOVER on the row below; all
        // four buttons are kept in ui_.
        auto* transport_row = button_row(transport, 10);
        ui_.btn_play_pause = make_button(
            transport, QStringLiteral("PLAY / PAUSE"), [a] { a->show().toggle_play_pause(); }, QEL_GREEN);
        ui_.btn_next = make_button(
            transport, QStringLiteral("NEXT SONG >>"), [a] { a->show().play_next_song(); }, QEL_BLUE);
        transport_row->addWidget(ui_.btn_play_pause);
        transport_row->addWidget(ui_.btn_next);
        rc->addSpacing(10);
        rc->addWidget(transport);
        rc->addSpacing(10);
        auto* controls = frame_on(right, SLATE);
        auto* control_row = button_row(controls, 10);
        ui_.btn_stop = make_button(
            controls, QStringLiteral("STOP"), [a] { a->show().stop_audio(); }, QEL_ORANGE);
        control_row->addWidget(ui_.btn_stop);
        ui_.btn_mute = make_button(
            controls, QStringLiteral("TALKOVER"), [a] { a->show().toggle_mute(); }, QEL_YELLOW);
        control_row->addWidget(ui_.btn_mute);
        rc->addSpacing(5);
        rc->addWidget(controls);
        rc->addSpacing(5);
        rc->addSpacing(5);
        rc->addWidget(history(right));
        rc->addWidget(app_.insight().make_panel(right)); // host only: the Guest Screen never shows it
        // Called right after make_panel, once the panel is in the layout.
        app_.insight().update();
        rc->addSpacing(5);
    }

    QCheckBox* auto_play(QWidget* parent) {
        auto* box = new QCheckBox(QStringLiteral("AUTO-PLAY"), parent);
        ui_.chk_auto_play = box;
        // AUTO-PLAY starts switched on.
        box->setChecked(true);
        box->setAccessibleName(QStringLiteral("AUTO-PLAY"));
        // White text; the box of the check indicator filled with navy.
        QPalette pal = box->palette();
        pal.setColor(QPalette::WindowText, QColor(Qt::white));
        pal.setColor(QPalette::Base, QColor(QEL_NAVY));
        pal.setColor(QPalette::Text, QColor(Qt::white));
        box->setPalette(pal);
        return box;
    }

    QListWidget* history(QWidget* parent) {
        auto* list = new QListWidget(parent);
        ui_.history_list = list;
        list->setFont(arial(11));
        list->setAccessibleName(QStringLiteral("History"));
        QPalette pal = list->palette();
        pal.setColor(QPalette::Base, QColor(QStringLiteral("#0f172a")));
        pal.setColor(QPalette::Text, QColor(Qt::white));
        list->setPalette(pal);
        // The height is fixed at six text lines plus 14 px, so the list never stretches. For
        // example, a font 16 px high gives 16 * 6 + 14 = 110 px.
        list->setFixedHeight(list->fontMetrics().height() * 6 + 14);
        return list;
    }

    void tools(QWidget* right, QVBoxLayout* rc) {
        QELBingoApp* a = &app_;
        rc->addSpacing(5);
        rc->addWidget(heading(right, QStringLiteral("4. TOOLS"), SLATE), 0, Qt::AlignHCenter);
        rc->addSpacing(5);
        rc->addSpacing(10);
        ui_.btn_bingo = make_button(
            right, QStringLiteral("BINGO / PAUSE"), [a] { a->winner_check().show_bingo_popup(); }, QEL_PINK);
        rc->addWidget(ui_.btn_bingo);
        rc->addSpacing(10);
        // The night panel sits between BINGO / PAUSE and USER MANUAL.
        rc->addWidget(app_.night().make_panel(right));
        rc->addSpacing(4);
        rc->addSpacing(2);
        rc->addWidget(make_button(
            right, QStringLiteral("USER MANUAL"), [a] { a->show_manual(); }, QStringLiteral("#64748b")));
        rc->addSpacing(2);
        rc->addSpacing(2);
        rc->addWidget(make_button(
            right, QStringLiteral("CHANGE TV BACKGROUND"), [a] { a->guest_screen().change_background(); },
            QStringLiteral("#0f766e")));
        rc->addSpacing(2);
        // Text only: nothing in this builder handles dropped files.
        rc->addWidget(label_on(right, QStringLiteral("*Or Drag & Drop an image file anywhere here!"),
                               arial(9, false, true), QStringLiteral("#94a3b8"), SLATE),
                      0, Qt::AlignHCenter);
        rc->addSpacing(5);
        // This stretch takes any spare height in the right column, which pushes OPEN TV SCREEN and
        // the players panel to its bottom.
        rc->addStretch(1);
        rc->addSpacing(10);
        ui_.btn_open_guest_screen = make_button(
            right, QStringLiteral("OPEN TV SCREEN"), [a] { a->guest_screen().open(); }, QEL_PURPLE);
        rc->addWidget(ui_.btn_open_guest_screen);
        rc->addSpacing(10);
        // Last, so that every control above stays where the host knows it.
        rc->addWidget(app_.players().make_panel(right));
    }

    // Both references must outlive the builder; setup_ui creates it as a temporary, so it is
    // destroyed before any control is used.
    QELBingoApp& app_;
    MainWindowControls& ui_;
};
} // namespace

void QELBingoApp::setup_ui() {
    // The controls are built and stored in ui_ first; the two calls below run only once every
    // control exists.
    MainWindowBuilder(*this, ui_).build(root_);
    install_show_keys();
    settings_->connect_controls();
}

// Refills the game box with the names that contain the typed text, ignoring case; empty text lists
// every game. For example, typing "Rock" makes the needle "rock", which matches "Classic Rock" and
// "ROCKABILLY" but not "Pop Hits".
void QELBingoApp::search_main_library() {
    const QString typed = ui_.game_selector->currentText();
    const QString needle = typed.toLower();
    QStringList names;
    // Matches keep the library's own iteration order.
    for (const auto& [name, playlist] : games_->library()) {
        if (typed.isEmpty() || name.toLower().contains(needle))
            names << name;
    }
    replace_selector_list(ui_.game_selector, names);
}
