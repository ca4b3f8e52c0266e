// The PHONES panel of the TOOLS column: the switch, how phones join (or how to make a network when
// there is none), the phones connected, a test QR code, and the claims list; and the manual's lines.
#include "base/palette.h"
#include "cards/qr_code.h"
#include "console/main_window_widgets.h"
#include "console/players.h"
#include "console/qel_bingo_app.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Serves both as the panel frame's colour and as the join label's background, so the label blends
// in.
const QString PANEL = QStringLiteral("#1e293b");

// Shown in the join label only while the server runs and the laptop has no local address.
const QString HOTSPOT_HELP = QStringLiteral(
    "This laptop has no local network address, so phones cannot reach it. Start the laptop's own "
    "hotspot and let the players join its Wi-Fi:\n"
    "Linux: Settings > Wi-Fi > menu > Turn On Wi-Fi Hotspot (or: nmcli device wifi hotspot).\n"
    "Windows: Settings > Network & internet > Mobile hotspot > On.\n"
    "macOS: System Settings > General > Sharing > Internet Sharing, sharing to Wi-Fi.\n"
    "No internet is needed.");

// A QR code drawn with a quiet zone of four modules, `module_px` a module.
QPixmap qr_picture(const QString& text, int module_px) {
    // Gives an empty pixmap when the text cannot be encoded.
    const auto modules = make_qr_modules(text);
    if (!modules)
        return {};
    // Four modules of margin on each side. For example, a 25-module code makes a 33-pixel image,
    // which becomes 66 pixels at module_px 2.
    const int side = modules->size + 8;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < modules->size; ++y)
        for (int x = 0; x < modules->size; ++x)
            if (modules->at(x, y))
                image.setPixel(x + 4, y + 4, qRgb(0, 0, 0));
    // Qt's default fast scaling turns each module into a sharp module_px square, with no blurred
    // edges for a scanner to misread.
    return QPixmap::fromImage(image.scaled(side * module_px, side * module_px));
}
} // namespace

// These getters return null once their widget is gone, since the pointers are QPointers.
QCheckBox* Players::phones_box() const {
    return phones_box_.data();
}

QListWidget* Players::claims_list() const {
    return claims_list_.data();
}

QLabel* Players::join_label() const {
    return join_label_.data();
}

QLabel* Players::test_code_label() const {
    return test_code_label_.data();
}

// Stores each widget in a QPointer, so refresh_panel skips any that are destroyed with the panel.
QWidget* Players::make_panel(QWidget* parent) {
    auto* panel = frame_on(parent, PANEL);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    auto* box = new QCheckBox(QStringLiteral("PLAYERS' PHONES"), panel);
    box->setAccessibleName(QStringLiteral("PLAYERS' PHONES"));
    box->setToolTip(QStringLiteral(
        "Serves every card printed from now on to its player's phone over this laptop's network (no "
        "internet needed): the card marks itself as songs are revealed on the Guest Screen, and its BINGO! "
        "button sends a claim to the list below. Off by default; paper cards work as always."));
    box->setFont(arial(10, true));
    box->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    // Starts from the saved choice. Later changes made outside the box are copied back in
    // refresh_panel.
    box->setChecked(phones_on_);
    // The box is the connection's context, so the connection ends when the box is destroyed.
    QObject::connect(box, &QCheckBox::toggled, box, [this](bool on) { set_phones_on(on); });
    phones_box_ = box;
    column->addWidget(box);

    auto* join = label_on(panel, QString(), arial(9), QStringLiteral("white"), PANEL);
    join->setWordWrap(true);
    join->setTextInteractionFlags(Qt::TextSelectableByMouse);
    join->setAccessibleName(QStringLiteral("Phones join at"));
    join->setToolTip(QStringLiteral("Where phones reach this laptop, and how many are connected now."));
    join_label_ = join;
    column->addWidget(join);

    auto* code = new QLabel(panel);
    code->setAccessibleName(QStringLiteral("Test QR code"));
    code->setToolTip(QStringLiteral("Scan this with a phone to check that phones reach the laptop: it "
                                    "opens the players' page, which asks for the code on a card."));
    code->setAlignment(Qt::AlignCenter);
    test_code_label_ = code;
    column->addWidget(code);

    auto* claims = new QListWidget(panel);
    claims->setAccessibleName(QStringLiteral("Phone claims"));
    claims->setToolTip(QStringLiteral(
        "BINGO! claims from phones as they arrive (never on the Guest Screen): the card, its result by the "
        "VERIFY CARD rule, the song since which it is complete, and TIE when two complete on the same "
        "song. A claim does not pause the music. Double-click one (or press Enter) to open WINNER "
        "VERIFICATION for that card; you decide."));
    claims->setFont(arial(10));
    claims->setStyleSheet(QStringLiteral("QListWidget { background-color: #0f172a; color: white; }"));
    // Four text lines high, plus room for the frame and padding.
    claims->setFixedHeight(claims->fontMetrics().height() * 4 + 14);
    // The row passed on matches the claim's index because refresh_panel always lists claims_ in
    // order.
    QObject::connect(claims, &QListWidget::itemActivated, claims,
                     [this, claims](QListWidgetItem* item) { open_claim(claims->row(item)); });
    claims_list_ = claims;
    column->addWidget(claims);

    // Parented to the panel, so it stops with it. Each second it picks up the phone count and any
    // change of address.
    auto* timer = new QTimer(panel);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, panel, [this] { refresh_panel(); });
    timer->start();
    phones_timer_ = timer;
    refresh_panel();
    return panel;
}

void Players::refresh_panel() {
    // Asked of the system once a refresh: the laptop's addresses change when its Wi-Fi does.
    const QStringList at = addresses();
    // The signal is blocked so that correcting the box does not call set_phones_on again. For
    // example, after a failed start the box is unchecked without a second attempt.
    if (phones_box_ && phones_box_->isChecked() != phones_on_) {
        const QSignalBlocker quiet(phones_box_.data());
        phones_box_->setChecked(phones_on_);
    }
    if (join_label_) {
        QString text;
        if (!server_)
            text = QStringLiteral("Phones off.");
        else if (at.isEmpty())
            text = HOTSPOT_HELP;
        else
            text = QStringLiteral("Phones join at http://%1:%2 · %3 connected")
                       .arg(at.join(QStringLiteral(", ")))
                       .arg(port())
                       .arg(phones_connected());
        // Notes a different port only when a fixed one was asked for; a first_port_ of 0 from
        // tests accepts any port. For example, if 8765 is taken and the server gets another, the
        // note appears.
        if (server_ && port() != first_port_ && first_port_ != 0)
            text +=
                QStringLiteral("\nPort %1 was taken by another program: cards printed before tonight open "
                               "on phones again once it is free and phones are turned off and on.")
                    .arg(first_port_);
        // The text is set only when it differs, so the refresh each second leaves an unchanged
        // label alone.
        if (join_label_->text() != text)
            join_label_->setText(text);
    }
    if (test_code_label_) {
        const QString page = server_ && !at.isEmpty()
                                 ? QStringLiteral("http://%1:%2/").arg(at.front()).arg(port())
                                 : QString();
        // The qel_link property remembers the link last drawn, so the QR code is encoded again
        // only when the address or port changes.
        if (test_code_label_->property("qel_link").toString() != page) {
            test_code_label_->setProperty("qel_link", page);
            test_code_label_->setPixmap(page.isEmpty() ? QPixmap() : qr_picture(page, 2));
            test_code_label_->setVisible(!page.isEmpty());
        }
    }
    if (claims_list_)
        claims_list_->setVisible(server_ || !claims_.empty());
    // claims_ only grows, so a different count means new claims and the list is rebuilt. Otherwise
    // the row texts are rewritten, because a later claim can add TIE to a row already shown.
    if (claims_list_ && claims_list_->count() != int(claims_.size())) {
        claims_list_->clear();
        for (const ListedClaim& claim : claims_)
            claims_list_->addItem(claim_row_text(claim));
    } else if (claims_list_) {
        for (int i = 0; i < claims_list_->count(); ++i)
            claims_list_->item(i)->setText(claim_row_text(claims_[std::size_t(i)]));
    }
}

QString players_manual_section() {
    // The two leading newlines set this section apart from whatever text comes before it in the
    // manual.
    return QStringLiteral(
        "\n\nPLAYERS' PHONES (TOOLS): off by default. Turned on, every card you print from then on carries a "
        "secret code and a small QR code; a player scans it to open the card on a phone over this laptop's "
        "network (no internet needed). The phone marks a square only once its song is revealed on the Guest "
        "Screen, and its BINGO! button sends a claim. The panel shows where phones join, how many are "
        "connected and a test QR code; with no network it tells you how to start the laptop's hotspot.\n"
        "Phone claims list: each claim with its result by the VERIFY CARD rule, \"complete since song k\" "
        "and TIE for claims complete on the same song. A claim never pauses the music; double-click it to "
        "open WINNER VERIFICATION for that card. A phone whose card is not complete is told \"not yet\".\n");
}
