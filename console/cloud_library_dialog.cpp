/*
 * Builds and drives the cloud game library dialog. The constructor lays out the controls and
 * leaves the game combo and download button disabled. start_listing's detached worker then fetches
 * and parses the listing and posts it back to on_listing, which stores the map and enables them.
 * Every search edit or sort click re-runs apply_sort over that stored map, and download hands the
 * chosen folder id to Online, whose progress posts come back through update_status.
 */
#include "console/cloud_library_dialog.h"
#include "base/palette.h"
#include "base/post_box.h"
#include "base/run_detached.h"
#include "console/main_window_widgets.h"
#include "console/online.h"
#include "console/qel_bingo_app.h"
#include "online/cloud_download.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The drive access is built once from the build settings and the online stall limit. The listing
// is not started here: the caller shows the dialog and then calls start_listing.
CloudLibraryDialog::CloudLibraryDialog(QELBingoApp& app, QWidget* parent)
    : QDialog(parent), app_(app),
      access_(DriveAccess::from(app.build_settings(), app.online().limits().drive_stall_ms)) {
    // Closing deletes the dialog, so every post that reaches it holds a QPointer that turns null
    // once it has gone.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(QStringLiteral("Zeved Arid"));
    setAccessibleName(QStringLiteral("Zeved Arid"));
    resize(550, 420);
    build();
}

void CloudLibraryDialog::build() {
    // The navy background is set on labels and radio buttons too, since they would otherwise keep
    // the default background over the dialog's.
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; } QLabel, QRadioButton { color: white; "
                                 "background-color: %1; }")
                      .arg(QEL_NAVY));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);

    layout->addSpacing(15);
    auto* heading = new QLabel(QStringLiteral("\u2601\uFE0F GAME LIBRARY"), this);
    heading->setFont(arial(16, true));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(QEL_BLUE));
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    status_line = new QLabel(QStringLiteral("Loading folders..."), this);
    status_line->setObjectName(QStringLiteral("cloud_status"));
    status_line->setFont(arial(11));
    status_line->setWordWrap(true);
    // Lines wrap at 450 px; a wrapping label left to size itself would take the width of one word.
    status_line->setFixedWidth(450);
    status_line->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_line, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto* search_row = new QWidget(this);
    auto* sr = new QHBoxLayout(search_row);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(10);
    const QString search_label_text = QStringLiteral("\U0001F50D Search Games:");
    auto* search_label = new QLabel(search_label_text, search_row);
    search_label->setFont(arial(12, true));
    search_field = new QLineEdit(search_row);
    search_field->setFont(arial(14));
    search_field->setAccessibleName(search_label_text);
    search_label->setBuddy(search_field);
    // About 22 average characters of the 14-point font, plus 12 px for the frame and padding.
    search_field->setFixedWidth(search_field->fontMetrics().averageCharWidth() * 22 + 12);
    sr->addWidget(search_label);
    sr->addWidget(search_field);
    layout->addWidget(search_row, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto* sort_row = new QWidget(this);
    auto* so = new QHBoxLayout(sort_row);
    so->setContentsMargins(0, 0, 0, 0);
    so->setSpacing(20);
    sort_alphabetical = new QRadioButton(QStringLiteral("Alphabetical"), sort_row);
    sort_newest = new QRadioButton(QStringLiteral("Newest Added"), sort_row);
    sort_alphabetical->setAccessibleName(sort_alphabetical->text());
    sort_newest->setAccessibleName(sort_newest->text());
    // The QButtonGroup is exclusive, so exactly one of the two sort buttons is checked at any
    // time, starting with Alphabetical.
    sort_alphabetical->setChecked(true);
    auto* group = new QButtonGroup(sort_row);
    group->addButton(sort_alphabetical);
    group->addButton(sort_newest);
    so->addWidget(sort_alphabetical);
    so->addWidget(sort_newest);
    layout->addWidget(sort_row, 0, Qt::AlignHCenter);
    layout->addSpacing(15);

    choice_box = new QComboBox(this);
    choice_box->setFont(arial(14));
    choice_box->setEditable(false);
    choice_box->setMinimumContentsLength(30);
    // The width comes from 30 characters, not from the longest game name, so the combo does not
    // change size as the filter changes its items.
    choice_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice_box->setAccessibleName(QStringLiteral("Games"));
    // The combo stays disabled until on_listing has filled cloud_map.
    choice_box->setEnabled(false);
    layout->addWidget(choice_box, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedWidth(400);
    progress_bar->setAccessibleName(QStringLiteral("Download progress"));
    layout->addWidget(progress_bar, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    btn_download = make_button(
        this, QStringLiteral("DOWNLOAD SELECTED"), [this] { download(); }, QEL_GREEN);
    // Download is disabled until the listing arrives, so download() never runs against an empty
    // map from this button.
    btn_download->setEnabled(false);
    layout->addWidget(btn_download, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addStretch(1);

    // Each keystroke re-filters. Before the listing arrives, apply_sort returns at once because
    // the map is still empty.
    connect(search_field, &QLineEdit::textChanged, this, [this] { apply_sort(); });
    connect(sort_alphabetical, &QRadioButton::clicked, this, [this] { apply_sort(); });
    connect(sort_newest, &QRadioButton::clicked, this, [this] { apply_sort(); });
    // The tab order follows the dialog's top-to-bottom layout, from the search field to the
    // download button.
    setTabOrder(search_field, sort_alphabetical);
    setTabOrder(sort_alphabetical, sort_newest);
    setTabOrder(sort_newest, choice_box);
    setTabOrder(choice_box, btn_download);
}

void CloudLibraryDialog::start_listing() {
    // The answer is posted to the online box and carries a QPointer instead of `this`. A listing
    // that arrives after the dialog has closed is dropped.
    auto listed = posting<Result<CloudMap>>(app_.online().box(), [self = QPointer<CloudLibraryDialog>(this)](
                                                                     Result<CloudMap> games) {
        if (!self)
            return;
        // A failed fetch or parse gives a warning, with the API key blanked out of the error text,
        // and then closes the dialog.
        if (!games) {
            // The host would otherwise see the dialog flash and vanish without knowing why.
            self->app_.dialogs().warning(self, QStringLiteral("Game Library"),
                                         QStringLiteral("The official game library cannot be reached.\n\n%1")
                                             .arg(redact_secrets(games.error, {self->access_.api_key})));
            // The warning waits for the host, and the dialog may have been closed and deleted
            // meanwhile, so the pointer is checked again.
            if (self)
                self->close();
            return;
        }
        self->on_listing(std::move(*games.value));
    });
    // The worker gets a copy of the request and the posting function only; it never touches the
    // dialog.
    run_detached([listed, request = game_listing_request(access_)] {
        auto answer = http_get(request);
        // An HTTP failure and a parse failure both reach the UI thread as a failed Result with
        // their error.
        listed(answer ? parse_game_listing(answer->body) : Result<CloudMap>::fail(answer.error));
    });
}

void CloudLibraryDialog::on_listing(CloudMap games) {
    cloud_map = std::move(games);
    apply_sort();
    choice_box->setEnabled(true);
    btn_download->setEnabled(true);
    update_status(QStringLiteral("Search or select a game and click download."), 0);
}

void CloudLibraryDialog::apply_sort() {
    // With no listing yet there is nothing to filter, and the combo is left as it is.
    if (cloud_map.empty())
        return;
    const QStringList names =
        filter_and_sort_games(cloud_map, search_field->text(), sort_newest->isChecked());
    choice_box->clear();
    choice_box->addItems(names);
    // When no game matches the search, the index is -1, so currentText is empty and download()
    // shows its warning.
    choice_box->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void CloudLibraryDialog::update_status(const QString& text, std::optional<int> progress) {
    status_line->setText(text);
    if (progress)
        progress_bar->setValue(*progress);
    // repaint paints the text and bar at once instead of waiting for a later pass of the event
    // loop.
    repaint();
}

void CloudLibraryDialog::download() {
    const QString gname = choice_box->currentText();
    // An empty selection, or a name that cloud_map does not hold, gives no folder.
    const CloudFolder* folder = gname.isEmpty() ? nullptr : cloud_map.get(gname);
    if (!folder) {
        app_.dialogs().warning(this, QStringLiteral("Warning"),
                               QStringLiteral("Please select a valid game from the list."));
        return;
    }
    // Both controls stay disabled for the rest of the dialog's life. Every outcome of the download
    // closes the dialog.
    btn_download->setEnabled(false);
    choice_box->setEnabled(false);
    app_.online().start_download(this, gname, folder->id);
}
