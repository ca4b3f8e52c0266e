#pragma once
// The cloud game library dialog: search and sort the official games, then download one. UI thread
// only; its workers reach it through posts that are dropped once it has closed.
#include "online/drive.h"
#include <QDialog>
#include <optional>

class QComboBox;
class QELBingoApp;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CloudLibraryDialog : public QDialog {
    Q_OBJECT
  public:
    CloudLibraryDialog(QELBingoApp& app, QWidget* parent);

    // Starts the listing worker (`fetch`); the list arrives later through a post.
    void start_listing();
    // Filters and sorts the game names into the choice box.
    void apply_sort();
    void update_status(const QString& text, std::optional<int> progress = std::nullopt);
    // The handler of "DOWNLOAD SELECTED".
    void download();

    // Lives as long as the dialog; filled once by the listing.
    CloudMap cloud_map;

    QLabel* status_line = nullptr;
    QLineEdit* search_field = nullptr;
    QRadioButton* sort_alphabetical = nullptr;
    QRadioButton* sort_newest = nullptr;
    QComboBox* choice_box = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* btn_download = nullptr;

  private:
    void on_listing(CloudMap games);
    void build();

    QELBingoApp& app_;
    DriveAccess access_;
};
