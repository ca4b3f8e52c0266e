// The main window: every control of the console, the scrolled main area, the application-wide wheel
// handler and the type-ahead filter of the game selector.
#include "console/header_pictures.h"
#include "base/palette.h"
#include "console/qel_bingo_app.h"
#include "console/wheel.h"
#include "console/insight.h"
#include "console/insight_panel.h"
#include "console/show.h"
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
#include <QWheelEvent>

namespace {
// Background of the right column and of every frame and label inside it.
const QString SLATE = QStringLiteral("#1e293b");

QWidget* frame_on(QWidget* parent, const QString& bg) {
    // A palette, not a style sheet: a sheet would cascade into every child (tables, scrollbars, entries).
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(bg));
    w->setPalette(pal);
    // Without auto-fill, a plain QWidget does not paint its Window colour and the parent shows
    // through.
    w->setAutoFillBackground(true);
    return w;
}

// Colours go through set_label_colour, a style sheet on this label only. The first text becomes
// the accessible name, which show_live_text later clears for labels whose text changes.
QLabel* label_on(QWidget* parent, const QString& text, const QFont& font, const QString& fg, const QString& bg) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QELBingoApp::set_label_colour(l, fg, bg);
    l->setAccessibleName(text);
    return l;
}

// White header-font text on the given background.
QLabel* heading(QWidget* parent, const QString& text, const QString& bg) {
    return label_on(parent, text, header_font(), QStringLiteral("white"), bg);
}

QLineEdit* setting_entry(QWidget* parent, const QString& label, const QString& value) {
    auto* e = new QLineEdit(value, parent);
    e->setAccessibleName(label);
    // Five '0' widths plus 12 px of padding. If '0' is 7 px wide, the field is 7×5+12 = 47 px:
    // room for values such as "30" or "1.0".
    const int chars = e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 5;
    e->setFixedWidth(chars + 12);
    return e;
}

// A horizontal slider 120 long that shows its value beside it, as a labelled scale does.
QWidget* value_slider(QWidget* parent, QSlider*& slider, const QString& label, int lo, int hi, int value,
                      const QString& bg) {
    // The value label is updated from valueChanged, so it shows what the slider holds without
    // anyone reading it back.
    auto* box = frame_on(parent, bg);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    slider = new QSlider(Qt::Horizontal, box);
    slider->setRange(lo, hi);
    slider->setValue(value);
    slider->setFixedWidth(120);
    slider->setAccessibleName(label);
    auto* shown = label_on(box, QString::number(value), QApplication::font(), QStringLiteral("white"), bg);
    // Wide enough for "100", the largest value any slider here reaches, so the label does not
    // change width as the slider moves.
    shown->setMinimumWidth(shown->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    shown->setAccessibleName(label + QStringLiteral(" value"));
    QObject::connect(slider, &QSlider::valueChanged, shown, [shown](int v) { shown->setText(QString::number(v)); });
    row->addWidget(slider);
    row->addWidget(shown);
    return box;
}

// A label that wraps its text at its width, at most its maximum width, and asks the layout for the
// height of that many lines. QLabel measures the height for the width the layout offers, even past its
// maximum, and on its own picks a narrow width of a quarter of its maximum for short texts: both cut
// the now-playing line.
class WrappingLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // The width is clamped before measuring, so the height fits the lines the text really wraps to
    // at its capped width.
    int heightForWidth(int w) const override { return QLabel::heightForWidth(std::min(w, maximumWidth())); }
    QSize sizeHint() const override {
        // One line's width plus margins, capped at the maximum. A 250 px text with no margin asks
        // for 252 px on one line. A 900 px text asks for the maximum and for the height of its
        // wrapped lines.
        const int w = std::min(maximumWidth(), fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2);
        return {w, heightForWidth(w)};
    }
};

// A label whose text changes while the show runs. Its accessible name is its text, so a screen reader
// reads the current value (and QLabel announces each change when no fixed name hides the text); the
// description says what the value is.
void show_live_text(QLabel* label, const QString& what) {
    // An empty accessible name lets the label's changing text stand as its name.
    label->setAccessibleName(QString());
    label->setAccessibleDescription(what);
}

// A row of buttons that share its width.
QHBoxLayout* button_row(QWidget* row_widget, int spacing) {
    // No margins, so the buttons line up with the edges of the row widget.
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}
} // namespace

void QELBingoApp::set_button_colour(QPushButton* button, const QString& bg) {
    // The colour is kept as a "bg" property, so other code can read back the colour a button was
    // given.
    button->setProperty("bg", bg);
    // The pressed state keeps the same background and moves the text down 1 px, so a click shows
    // without a colour change. Disabled buttons get grey text.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: none; "
                                         "padding: 7px 10px; outline: none; }"
                                         "QPushButton:pressed { background-color: %1; padding-top: 8px; }"
                                         "QPushButton:disabled { color: #555555; }")
                              .arg(bg));
}

void QELBingoApp::set_label_colour(QLabel* label, const QString& fg, const QString& bg) {
    // The "fg" property keeps the text colour, as "bg" does for buttons.
    label->setProperty("fg", fg);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; }").arg(fg, bg));
}

QPushButton* QELBingoApp::create_mac_button(QWidget* parent, const QString& text, std::function<void()> command,
                                           const QString& bg) {
    auto* b = new QPushButton(text, parent);
    b->setFont(arial(12, true));
    b->setFlat(true);
    b->setAccessibleName(text);
    // With auto-default off, the button never takes the role of the default button that Enter
    // presses.
    b->setAutoDefault(false);
    set_button_colour(b, bg);
    if (command)
        QObject::connect(b, &QPushButton::clicked, b, [command = std::move(command)] { command(); });
    return b;
}

void QELBingoApp::setup_ui() {
    // The scrolled main area: one inner frame as wide as the visible area, scrolling only vertically.
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    outer_container = frame_on(root, QEL_NAVY);
    root_layout->addWidget(outer_container);
    auto* outer_layout = new QHBoxLayout(outer_container);
    outer_layout->setContentsMargins(0, 0, 0, 0);
    main_scroll_area = new QScrollArea(outer_container);
    main_scroll_area->setFrameShape(QFrame::NoFrame);
    // Resizable, so the inner frame follows the viewport width. With the horizontal bar off,
    // content wraps or squeezes instead of scrolling sideways.
    main_scroll_area->setWidgetResizable(true);
    main_scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always on, so the usable width does not jump when the content grows past the window's
    // height.
    main_scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QPalette pal = main_scroll_area->palette();
        pal.setColor(QPalette::Window, QColor(QEL_NAVY));
        main_scroll_area->setPalette(pal);
        main_scroll_area->viewport()->setPalette(pal);
        main_scroll_area->viewport()->setAutoFillBackground(true);
    }
    main_scroll_area->setAccessibleName(QStringLiteral("Main area"));
    main_scroll_bar = main_scroll_area->verticalScrollBar();
    main_scroll_bar->setAccessibleName(QStringLiteral("Main area scrollbar"));
    outer_layout->addWidget(main_scroll_area);
    // Created without a parent; setWidget below gives it to the scroll area, which then owns it.
    scroll_content = frame_on(nullptr, QEL_NAVY);
    scroll_content->setObjectName(QStringLiteral("ui_root"));
    auto* ui = new QVBoxLayout(scroll_content);
    ui->setContentsMargins(0, 0, 0, 0);
    ui->setSpacing(0);
    main_scroll_area->setWidget(scroll_content);
    install_wheel_handler(this);

    // Header.
    auto* header = frame_on(scroll_content, QEL_NAVY);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 10, 0, 10);
    header_row->setSpacing(0);
    if (has_logo) {
        logo_img = load_header_logo(logo_path);
        // A logo image that fails to load adds nothing, not even the spacing around it.
        if (!logo_img.isNull()) {
            auto* logo = new QLabel(header);
            logo->setPixmap(QPixmap::fromImage(logo_img));
            logo->setAccessibleName(QStringLiteral("Logo"));
            logo->setStyleSheet(QStringLiteral("background-color: %1;").arg(QEL_NAVY));
            header_row->addSpacing(10);
            header_row->addWidget(logo);
            header_row->addSpacing(10);
        }
    }
    header_row->addSpacing(20);
    header_row->addWidget(label_on(header, QStringLiteral("QEL GAMES MUSIC BINGO"), arial(28, true), QEL_PINK, QEL_NAVY));
    header_row->addSpacing(20);
    // The stretch pushes the QR block and MASTER RESET to the right edge.
    header_row->addStretch(1);
    auto* right_header = frame_on(header, QEL_NAVY);
    auto* right_row = new QHBoxLayout(right_header);
    right_row->setContentsMargins(0, 0, 0, 0);
    right_row->setSpacing(0);
    if (has_host_qr) {
        host_qr_photo = load_host_qr(host_qr_path);
        // As with the logo, a QR image that fails to load leaves no gap.
        if (!host_qr_photo.isNull()) {
            auto* qr_block = frame_on(right_header, QEL_NAVY);
            auto* qr_col = new QVBoxLayout(qr_block);
            qr_col->setContentsMargins(0, 0, 0, 0);
            qr_col->setSpacing(2);
            qr_col->addWidget(label_on(qr_block, QStringLiteral("Host Check in"), arial(10, true), QStringLiteral("white"),
                                       QEL_NAVY),
                              0, Qt::AlignHCenter);
            auto* qr = new QLabel(qr_block);
            qr->setPixmap(QPixmap::fromImage(host_qr_photo));
            // Fixed at 80×80 whatever the image's own size.
            qr->setFixedSize(80, 80);
            qr->setAccessibleName(QStringLiteral("Host check-in QR code"));
            qr_col->addWidget(qr, 0, Qt::AlignHCenter);
            right_row->addSpacing(10);
            right_row->addWidget(qr_block);
            right_row->addSpacing(10);
        }
    }
    right_row->addSpacing(10);
    right_row->addWidget(
        create_mac_button(right_header, QStringLiteral("MASTER RESET"), [this] { wipe_all_memory(); }, QStringLiteral("#7f1d1d")));
    right_row->addSpacing(10);
    header_row->addWidget(right_header);
    header_row->addSpacing(10);
    ui->addWidget(header);

    // Stats bar.
    auto* stats = frame_on(scroll_content, QEL_NAVY);
    auto* stats_row = new QHBoxLayout(stats);
    stats_row->setContentsMargins(20, 0, 20, 0);
    lbl_song_counter = label_on(stats, QStringLiteral("Song: 0 / 0"), arial(14, true), QStringLiteral("white"), QEL_NAVY);
    show_live_text(lbl_song_counter, QStringLiteral("Song counter"));
    lbl_countdown = label_on(stats, QStringLiteral("TIMER: 00.0"), arial(24, true), QEL_YELLOW, QEL_NAVY);
    show_live_text(lbl_countdown, QStringLiteral("Countdown"));
    stats_row->addWidget(lbl_song_counter);
    stats_row->addStretch(1);
    stats_row->addWidget(lbl_countdown);
    ui->addWidget(stats);

    // Body: two columns sharing the spare width.
    auto* body = frame_on(scroll_content, QEL_NAVY);
    auto* body_row = new QHBoxLayout(body);
    body_row->setContentsMargins(20, 10, 20, 10);
    body_row->setSpacing(20);
    // Stretch 1: the body, not the header or the stats bar, takes any spare height.
    ui->addWidget(body, 1);

    // Left column.
    auto* left = frame_on(body, QEL_NAVY);
    auto* lc = new QVBoxLayout(left);
    lc->setContentsMargins(10, 0, 10, 0);
    lc->setSpacing(0);
    lc->addWidget(heading(left, QStringLiteral("1. GAME LIBRARY"), QEL_NAVY), 0, Qt::AlignLeft);
    game_selector = new QComboBox(left);
    game_selector->setEditable(true);
    // NoInsert: what the host types is never added to the list as a new entry.
    game_selector->setInsertPolicy(QComboBox::NoInsert);
    // What the host types stays exactly as typed: it is the game name for DELETE GAME and printing.
    game_selector->setCompleter(nullptr);
    game_selector->setFont(arial(14));
    game_selector->setAccessibleName(QStringLiteral("Game"));
    game_selector->lineEdit()->setAccessibleName(QStringLiteral("Game"));
    for (const auto& [name, playlist] : games_library)
        game_selector->addItem(name);
    // No index and no text, so at start-up no game is loaded until the host picks or enters one.
    game_selector->setCurrentIndex(-1);
    game_selector->setEditText(QString());
    lc->addSpacing(5);
    lc->addWidget(game_selector);
    lc->addSpacing(5);
    // When the window is destroyed after this object, the selector losing its focus reports an
    // activation: the receiver goes with this object, so that never selects through a dead one.
    if (!settings_context)
        settings_context = std::make_unique<QObject>();
    // Both picking from the list and pressing Enter in the field load the game named by the
    // current text.
    QObject::connect(game_selector, &QComboBox::activated, settings_context.get(),
                     [this](int) { on_game_selected(); });
    QObject::connect(game_selector->lineEdit(), &QLineEdit::returnPressed, settings_context.get(),
                     [this] { on_game_selected(); });
    install_key_release_hook(this);

    auto* lib_buttons = frame_on(left, QEL_NAVY);
    auto* lib_row = button_row(lib_buttons, 4);
    lib_row->addWidget(create_mac_button(lib_buttons, QStringLiteral("\u2601\uFE0F GAME LIBRARY"),
                                         [this] { sync_cloud_library(); }, QStringLiteral("#059669")));
    lib_row->addWidget(create_mac_button(lib_buttons, QStringLiteral("+ ADD FOLDER"), [this] { add_new_game(); },
                                         QStringLiteral("#1d4ed8")));
    lib_row->addWidget(create_mac_button(lib_buttons, QStringLiteral("DELETE GAME"), [this] { delete_game(); },
                                         QStringLiteral("#b91c1c")));
    lc->addSpacing(5);
    lc->addWidget(lib_buttons);
    lc->addWidget(make_check_game_controls(left));
    lc->addSpacing(5);

    tree = new QTreeWidget(left);
    tree->setColumnCount(1);
    tree->setHeaderLabels({QStringLiteral("Song Title")});
    tree->setRootIsDecorated(false);
    // Several rows can be selected, but rename and delete act only on the topmost selected row.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setColumnWidth(0, 400);
    tree->setAccessibleName(QStringLiteral("Song Title"));
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->header()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: #e2e8f0; color: black; "
                                                 "padding: 3px; border: 1px solid #94a3b8; }"));
    tree_scrollbar = tree->verticalScrollBar();
    tree_scrollbar->setAccessibleName(QStringLiteral("Song Title scrollbar"));
    {
        // A row is the font height plus 6. With a 16 px font the tree is at least 22×8 = 176 px
        // plus the header height plus 4.
        const int row_h = tree->fontMetrics().height() + 6;
        tree->setMinimumHeight(row_h * 8 + tree->header()->sizeHint().height() + 4);
    }
    // The clicked item is ignored: the rename works on the topmost selected row.
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this](QTreeWidgetItem*, int) { rename_song_permanent(); });
    lc->addSpacing(10);
    lc->addWidget(tree, 1);
    lc->addSpacing(10);
    lc->addSpacing(5);
    lc->addWidget(create_mac_button(left, QStringLiteral("DELETE TRACK"), [this] { delete_single_track(); }, QEL_RED));
    lc->addSpacing(5);
    lc->addSpacing(10);
    lc->addWidget(heading(left, QStringLiteral("2. PRINTING"), QEL_NAVY), 0, Qt::AlignLeft);
    auto* print_box = frame_on(left, QStringLiteral("#334155"));
    auto* print_row = new QHBoxLayout(print_box);
    print_row->setContentsMargins(10, 10, 10, 10);
    print_row->addWidget(label_on(print_box, QStringLiteral("Font Size:"), QApplication::font(), QStringLiteral("white"),
                                  QStringLiteral("#334155")));
    print_row->addSpacing(10);
    // Card font from 8 to 16, starting at 11.
    print_row->addWidget(value_slider(print_box, slider_card_font, QStringLiteral("Font Size:"), 8, 16, 11,
                                      QStringLiteral("#334155")));
    print_row->addStretch(1);
    lc->addWidget(print_box);
    lc->addSpacing(5);
    lc->addWidget(create_mac_button(left, QStringLiteral("GENERATE PDF CARDS"), [this] { generate_cards(); }, QEL_PINK));
    lc->addSpacing(5);
    body_row->addWidget(left, 1);

    // Right column.
    auto* right = new QFrame(body);
    right->setObjectName(QStringLiteral("right_column"));
    right->setFrameShape(QFrame::Panel);
    right->setFrameShadow(QFrame::Raised);
    right->setLineWidth(2);
    {
        QPalette pal = right->palette();
        pal.setColor(QPalette::Window, QColor(SLATE));
        pal.setColor(QPalette::Light, QColor(QStringLiteral("#64748b")));
        pal.setColor(QPalette::Dark, QColor(QStringLiteral("#020617")));
        right->setPalette(pal);
        right->setAutoFillBackground(true);
    }
    auto* rc = new QVBoxLayout(right);
    rc->setContentsMargins(15, 15, 15, 15);
    rc->setSpacing(0);
    rc->addSpacing(5);
    rc->addWidget(heading(right, QStringLiteral("GAME MODE TRIGGERS"), SLATE), 0, Qt::AlignHCenter);
    rc->addSpacing(5);
    auto* modes = frame_on(right, SLATE);
    auto* mode_row = button_row(modes, 4);
    // Each mode button passes its mode to the winner check.
    btn_single = create_mac_button(modes, QStringLiteral("SINGLE"), [this] { winner_check().set_game_mode(GameMode::Single); },
                                   QStringLiteral("#475569"));
    btn_double = create_mac_button(modes, QStringLiteral("DOUBLE"), [this] { winner_check().set_game_mode(GameMode::Double); },
                                   QStringLiteral("#475569"));
    btn_blackout = create_mac_button(modes, QStringLiteral("BLACKOUT"),
                                     [this] { winner_check().set_game_mode(GameMode::Blackout); }, QStringLiteral("#475569"));
    mode_row->addWidget(btn_single);
    mode_row->addWidget(btn_double);
    mode_row->addWidget(btn_blackout);
    rc->addSpacing(5);
    rc->addWidget(modes);
    rc->addSpacing(5);
    // The game starts in SINGLE mode each time the window is built.
    winner_check().set_game_mode(GameMode::Single);

    rc->addSpacing(10);
    rc->addWidget(heading(right, QStringLiteral("3. PLAYER CONTROLS"), SLATE), 0, Qt::AlignHCenter);
    rc->addSpacing(10);

    auto* grid_box = frame_on(right, SLATE);
    auto* grid = new QGridLayout(grid_box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(5);
    auto grid_label = [&](const QString& text, int row, int col) {
        grid->addWidget(label_on(grid_box, text, QApplication::font(), QStringLiteral("white"), SLATE), row, col,
                        Qt::AlignCenter);
    };
    grid_label(QStringLiteral("Start(s):"), 0, 0);
    // Defaults, in seconds where the label says (s): start 30, play 42, reveal 15, and fades of
    // 1.0.
    edit_start = setting_entry(grid_box, QStringLiteral("Start(s):"), QStringLiteral("30"));
    grid->addWidget(edit_start, 0, 1, Qt::AlignCenter);
    grid_label(QStringLiteral("Play(s):"), 0, 2);
    edit_play = setting_entry(grid_box, QStringLiteral("Play(s):"), QStringLiteral("42"));
    grid->addWidget(edit_play, 0, 3, Qt::AlignCenter);
    grid_label(QStringLiteral("Reveal(s):"), 0, 4);
    edit_reveal = setting_entry(grid_box, QStringLiteral("Reveal(s):"), QStringLiteral("15"));
    grid->addWidget(edit_reveal, 0, 5, Qt::AlignCenter);
    grid_label(QStringLiteral("Fade In:"), 1, 0);
    edit_fade_in = setting_entry(grid_box, QStringLiteral("Fade In:"), QStringLiteral("1.0"));
    grid->addWidget(edit_fade_in, 1, 1, Qt::AlignCenter);
    grid_label(QStringLiteral("Fade Out:"), 1, 2);
    edit_fade_out = setting_entry(grid_box, QStringLiteral("Fade Out:"), QStringLiteral("1.0"));
    grid->addWidget(edit_fade_out, 1, 3, Qt::AlignCenter);
    grid_label(QStringLiteral("TV Font:"), 2, 0);
    // TV font from 30 to 100, starting at 60. It spans grid columns 1 and 2 so the slider and its
    // value fit beside the label.
    grid->addWidget(value_slider(grid_box, slider_guest_font, QStringLiteral("TV Font:"), 30, 100, 60, SLATE), 2, 1, 1, 2,
                    Qt::AlignLeft | Qt::AlignVCenter);
    rc->addSpacing(5);
    rc->addWidget(grid_box);
    rc->addSpacing(5);

    // The wrapping label keeps long titles within 400 px by adding lines instead of cutting them.
    lbl_now_playing = new WrappingLabel(QStringLiteral("READY"), right);
    lbl_now_playing->setFont(arial(18, true));
    set_label_colour(lbl_now_playing, QEL_GREEN, SLATE);
    show_live_text(lbl_now_playing, QStringLiteral("Now playing"));
    lbl_now_playing->setWordWrap(true);
    lbl_now_playing->setMaximumWidth(400);
    lbl_now_playing->setAlignment(Qt::AlignCenter);
    rc->addSpacing(15);
    // No alignment in the layout: the label takes the column's width up to 400 px, centred, and its
    // height grows with the lines its text needs there.
    rc->addWidget(lbl_now_playing);
    rc->addSpacing(15);

    chk_auto_play = new QCheckBox(QStringLiteral("AUTO-PLAY"), right);
    // AUTO-PLAY starts switched on.
    chk_auto_play->setChecked(true);
    chk_auto_play->setAccessibleName(QStringLiteral("AUTO-PLAY"));
    {
        // White text; the box of the check indicator filled with navy.
        QPalette pal = chk_auto_play->palette();
        pal.setColor(QPalette::WindowText, QColor(Qt::white));
        pal.setColor(QPalette::Base, QColor(QEL_NAVY));
        pal.setColor(QPalette::Text, QColor(Qt::white));
        chk_auto_play->setPalette(pal);
    }
    rc->addWidget(chk_auto_play, 0, Qt::AlignHCenter);

    auto* transport = frame_on(right, SLATE);
    auto* transport_row = button_row(transport, 10);
    btn_play_pause = create_mac_button(transport, QStringLiteral("PLAY / PAUSE"), [this] { show().toggle_play_pause(); }, QEL_GREEN);
    btn_next = create_mac_button(transport, QStringLiteral("NEXT SONG >>"), [this] { show().play_next_song(); }, QEL_BLUE);
    transport_row->addWidget(btn_play_pause);
    transport_row->addWidget(btn_next);
    rc->addSpacing(10);
    rc->addWidget(transport);
    rc->addSpacing(10);

    auto* controls = frame_on(right, SLATE);
    auto* control_row = button_row(controls, 10);
    btn_stop = create_mac_button(controls, QStringLiteral("STOP"), [this] { show().stop_audio(); }, QEL_ORANGE);
    control_row->addWidget(btn_stop);
    btn_mute = create_mac_button(controls, QStringLiteral("TALKOVER"), [this] { show().toggle_mute(); }, QEL_YELLOW);
    control_row->addWidget(btn_mute);
    rc->addSpacing(5);
    rc->addWidget(controls);
    rc->addSpacing(5);

    history_list = new QListWidget(right);
    history_list->setFont(arial(11));
    history_list->setAccessibleName(QStringLiteral("History"));
    {
        QPalette pal = history_list->palette();
        pal.setColor(QPalette::Base, QColor(QStringLiteral("#0f172a")));
        pal.setColor(QPalette::Text, QColor(Qt::white));
        history_list->setPalette(pal);
    }
    // Six text lines high plus 14 px, fixed, so a growing history never pushes the controls below
    // it down.
    history_list->setFixedHeight(history_list->fontMetrics().height() * 6 + 14);
    rc->addSpacing(5);
    rc->addWidget(history_list);
    rc->addWidget(insight().make_panel(right)); // host only: the Guest Screen never shows it
    // Called as soon as the panel exists, so it shows the current counts from the start and not
    // only after the first change.
    insight().update();
    rc->addSpacing(5);

    rc->addSpacing(5);
    rc->addWidget(heading(right, QStringLiteral("4. TOOLS"), SLATE), 0, Qt::AlignHCenter);
    rc->addSpacing(5);
    rc->addSpacing(10);
    // The winner check's popup is opened from here.
    btn_bingo = create_mac_button(right, QStringLiteral("BINGO / PAUSE"), [this] { winner_check().show_bingo_popup(); }, QEL_PINK);
    rc->addWidget(btn_bingo);
    rc->addSpacing(10);
    rc->addSpacing(2);
    rc->addWidget(create_mac_button(right, QStringLiteral("USER MANUAL"), [this] { show_manual(); }, QStringLiteral("#64748b")));
    rc->addSpacing(2);
    rc->addSpacing(2);
    rc->addWidget(create_mac_button(right, QStringLiteral("CHANGE TV BACKGROUND"), [this] { change_guest_background(); },
                                    QStringLiteral("#0f766e")));
    rc->addSpacing(2);
    rc->addWidget(label_on(right, QStringLiteral("*Or Drag & Drop an image file anywhere here!"), arial(9, false, true),
                           QStringLiteral("#94a3b8"), SLATE),
                  0, Qt::AlignHCenter);
    rc->addSpacing(5);
    // The stretch takes the spare height, so OPEN TV SCREEN sits at the bottom of the column.
    rc->addStretch(1);
    rc->addSpacing(10);
    btn_open_guest_screen = create_mac_button(right, QStringLiteral("OPEN TV SCREEN"), [this] { open_guest_screen(); }, QEL_PURPLE);
    rc->addWidget(btn_open_guest_screen);
    rc->addSpacing(10);
    body_row->addWidget(right, 1);

    // Called last, once every control above has been made.
    install_show_keys();
    connect_show_settings();
}

// A case-insensitive substring filter over the game names, in library order. "rock" keeps "Classic
// Rock" and "Rockabilly". Empty text lists every game.
void QELBingoApp::search_main_library() {
    const QString typed = game_selector->currentText();
    const QString needle = typed.toLower();
    QStringList names;
    for (const auto& [name, playlist] : games_library) {
        if (typed.isEmpty() || name.toLower().contains(needle))
            names << name;
    }
    // The list is replaced; the typed text is left to replace_selector_list, as set_selector does.
    replace_selector_list(game_selector, names);
}
