// The software update: the check at start, the question, the download window and the finish.
#include "base/palette.h"
#include "base/post_box.h"
#include "base/run_detached.h"
#include "console/online.h"
#include "console/qel_bingo_app.h"
#include "online/update_core.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

Online::Online(QELBingoApp& app) : app_(app) {}
Online::~Online() = default;

// The PostTarget is made on first use and kept, so every posted handler and delayed timer below
// shares the one box and context object.
PostTarget& Online::posts() {
    if (!posts_)
        posts_ = std::make_unique<PostTarget>();
    return *posts_;
}

const std::shared_ptr<PostBox>& Online::box() {
    return posts().box();
}

namespace {
const QString PROGRESS_NAME = QStringLiteral("update_progress");
const QString STATUS_NAME = QStringLiteral("update_status");

QString home_of(const QELBingoApp& app) {
    // An empty user_home falls back to Qt's home folder.
    return app.paths().user_home.isEmpty() ? QDir::homePath() : app.paths().user_home;
}
} // namespace

// Asks in the background whether a newer version is offered, with the URL, wait limit and extra CA
// file taken from the build settings. When offered_update returns none, nothing happens.
void Online::check_for_updates() {
    HttpRequest request;
    request.url = app_.build_settings().update_check_url;
    request.wait_limit_ms = UPDATE_CHECK_WAIT_MS;
    request.extra_ca_file = app_.build_settings().extra_ca_file;
    const QString current = program_version();
    auto offer_found = posting<UpdateManifest>(box(), [this](const UpdateManifest& offer) {
        // The question waits 2000 ms. posts_ is the timer's context, so if it is destroyed first
        // the question is never asked.
        QTimer::singleShot(2000, Qt::PreciseTimer, posts_.get(),
                           [this, offer] { prompt_update(offer.version, offer.url); });
    });
    // It never keeps the program running.
    run_detached([offer_found, request, current] {
        // The request and the version are captured by value because the worker outlives this call.
        if (const std::optional<UpdateManifest> offer = offered_update(request, current))
            offer_found(*offer);
    });
}

void Online::prompt_update(const QString& latest_version, const QString& download_url) {
    const QString text =
        QStringLiteral("A new version of QEL Spinmark (v%1) is available!\n\nWould you like to "
                       "download it now?")
            .arg(latest_version);
    // Only a yes answer starts the download; the URL and version are passed on unchanged.
    if (app_.dialogs().ask_yes_no(app_.root(), QStringLiteral("Update Available"), text))
        download_update(download_url, latest_version);
}

void Online::download_update(const QString& download_url, const QString& latest_version) {
    // Closing deletes the window, which is why each handler below tests update_window_ before
    // touching it.
    auto* window = new QDialog(app_.root());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Downloading Update"));
    window->setAccessibleName(QStringLiteral("Downloading Update"));
    window->resize(400, 150);
    window->setModal(true);
    window->setStyleSheet(QStringLiteral("QDialog { background-color: %1; }").arg(QEL_NAVY));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("Downloading v%1...").arg(latest_version), window);
    heading->setFont(arial(14, true));
    heading->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(QEL_PINK, QEL_NAVY));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    auto* bar = new QProgressBar(window);
    // The bar and the status label are found again by these object names inside the percent
    // handler, not through stored pointers.
    bar->setObjectName(PROGRESS_NAME);
    bar->setAccessibleName(QStringLiteral("Download progress"));
    // The range 0 to 100 takes the percentages from on_percent as they come.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedWidth(300);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    auto* status = new QLabel(QStringLiteral("Starting..."), window);
    status->setObjectName(STATUS_NAME);
    status->setStyleSheet(QStringLiteral("color: white; background-color: %1;").arg(QEL_NAVY));
    status->setAlignment(Qt::AlignCenter);
    layout->addWidget(status, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    update_window_ = window;
    window->show();

    const UpdateJob job{download_url, latest_version, home_of(app_), app_.build_settings().extra_ca_file,
                        limits_.unpack};
    UpdateCallbacks callbacks;
    // A percent of 42 sets the bar to 42 and the label to "42% Complete". Reports that arrive
    // after the window has closed are dropped.
    callbacks.on_percent = posting<int>(box(), [this](int p) {
        if (!update_window_)
            return;
        if (auto* b = update_window_->findChild<QProgressBar*>(PROGRESS_NAME))
            b->setValue(p);
        if (auto* s = update_window_->findChild<QLabel*>(STATUS_NAME))
            s->setText(QStringLiteral("%1% Complete").arg(p));
    });
    // The download window closes when the job reports the archive closed, apart from the success
    // and failure paths below.
    callbacks.on_archive_closed = posting<>(box(), [this] {
        if (update_window_)
            update_window_->close();
    });
    // A failure closes the window and then shows the reason, as in "Failed to download update:
    // <why>".
    auto failed = posting<QString>(box(), [this](const QString& why) {
        if (update_window_)
            update_window_->close();
        app_.dialogs().error(app_.root(), QStringLiteral("Update Error"),
                             QStringLiteral("Failed to download update: %1").arg(why));
    });
    // Success waits 500 ms before on_success, again with posts_ as the timer's context.
    auto done = posting<QString>(box(), [this](const QString& folder) {
        QTimer::singleShot(500, Qt::PreciseTimer, posts_.get(), [this, folder] { on_success(folder); });
    });
    // run_update_download runs on the detached worker. The folder it returns goes to done and its
    // error text goes to failed, both through the posting wrappers rather than straight to the
    // widgets.
    run_detached([job, callbacks, failed, done] {
        const Result<QString> folder = run_update_download(job, callbacks);
        if (folder)
            done(*folder);
        else
            failed(folder.error);
    });
}

// Opens the extracted folder in the system's file manager, then tells the host how to replace the
// program by hand.
void Online::on_success(const QString& folder) {
    // Only shown to the host; nothing that was downloaded is ever run.
    app_.dialogs().open_with_system(folder);
    app_.dialogs().info(
        app_.root(), QStringLiteral("Update Downloaded"),
        QStringLiteral("The new version has been downloaded and extracted to your Desktop!\n\nPlease close "
                       "this app, delete it, and replace it with the new version in the folder that just "
                       "opened."));
}
