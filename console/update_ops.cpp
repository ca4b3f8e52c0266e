// The software update: the check at start, the question, the download window and the finish.
#include "base/palette.h"
#include "console/online_ops.h"
#include "online/update_core.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

OnlinePostTarget& online_posts(QELBingoApp& app) {
    if (!app.online_target)
        app.online_target = std::make_unique<OnlinePostTarget>();
    return static_cast<OnlinePostTarget&>(*app.online_target);
}

namespace {
const QString PROGRESS_NAME = QStringLiteral("update_progress");
const QString STATUS_NAME = QStringLiteral("update_status");

QString home_of(const QELBingoApp& app) {
    return app.paths.user_home.isEmpty() ? QDir::homePath() : app.paths.user_home;
}
} // namespace

void QELBingoApp::check_for_updates() {
    OnlinePostTarget& target = online_posts(*this);
    std::shared_ptr<UiChannel> channel = target.channel;
    HttpRequest request;
    request.url = settings.update_check_url;
    request.wait_limit_ms = UPDATE_CHECK_WAIT_MS;
    request.extra_ca_file = settings.extra_ca_file;
    const QString current = program_version();
    // A background thread: it never keeps the program running, and it reaches the UI only by posts.
    std::thread([this, channel, request, current] {
        const std::optional<UpdateManifest> offer = offered_update(request, current);
        if (!offer)
            return;
        channel->post([this, offer] {
            QTimer::singleShot(2000, Qt::PreciseTimer, online_target.get(),
                               [this, offer] { prompt_update(offer->version, offer->url); });
        });
    }).detach();
}

void QELBingoApp::prompt_update(const QString& latest_version, const QString& download_url) {
    const QString text =
        QStringLiteral("A new version of QEL Spinmark (v%1) is available!\n\nWould you like to "
                       "download it now?")
            .arg(latest_version);
    if (dialogs.ask_yes_no(root, QStringLiteral("Update Available"), text))
        download_update(download_url, latest_version);
}

void QELBingoApp::download_update(const QString& download_url, const QString& latest_version) {
    auto* window = new QDialog(root);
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
    bar->setObjectName(PROGRESS_NAME);
    bar->setAccessibleName(QStringLiteral("Download progress"));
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
    update_window = window;
    window->show();

    std::shared_ptr<UiChannel> channel = online_posts(*this).channel;
    const UpdateJob job{download_url, latest_version, home_of(*this), settings.extra_ca_file,
                        online_limits.unpack};
    std::thread([this, channel, job] {
        UpdateCallbacks callbacks;
        callbacks.on_percent = [this, channel](int p) {
            channel->post([this, p] {
                if (!update_window)
                    return;
                if (auto* b = update_window->findChild<QProgressBar*>(PROGRESS_NAME))
                    b->setValue(p);
                if (auto* s = update_window->findChild<QLabel*>(STATUS_NAME))
                    s->setText(QStringLiteral("%1% Complete").arg(p));
            });
        };
        callbacks.on_archive_closed = [this, channel] {
            channel->post([this] {
                if (update_window)
                    update_window->close();
            });
        };
        const Result<QString> folder = run_update_download(job, callbacks);
        if (!folder) {
            channel->post([this, why = folder.error] {
                if (update_window)
                    update_window->close();
                dialogs.error(root, QStringLiteral("Update Error"),
                              QStringLiteral("Failed to download update: %1").arg(why));
            });
            return;
        }
        channel->post([this, done = *folder] {
            QTimer::singleShot(500, Qt::PreciseTimer, online_target.get(),
                               [this, done] { on_success(done); });
        });
    }).detach();
}

void QELBingoApp::on_success(const QString& folder) {
    // Only shown to the host; nothing that was downloaded is ever run.
    dialogs.open_with_system(folder);
    dialogs.info(
        root, QStringLiteral("Update Downloaded"),
        QStringLiteral("The new version has been downloaded and extracted to your Desktop!\n\nPlease close "
                       "this app, delete it, and replace it with the new version in the folder that just "
                       "opened."));
}
