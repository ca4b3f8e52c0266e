#pragma once
// The download of one official game, started from the cloud library dialog (UI thread).
#include "online/drive_download.h"
#include <QString>
#include <vector>

class CloudLibraryDialog;
class QELBingoApp;

// Runs the download worker (`task`) for `gname`; its status posts go to `dialog` while it is open,
// and the merge, the save and the final boxes happen even after it has closed.
void start_cloud_download(QELBingoApp& app, CloudLibraryDialog* dialog, const QString& gname,
                          const QString& folder_id);

// Adds the downloaded files to the game `gname` (made last when missing), skipping files already in
// it and files that are gone, then saves and refreshes the library. UI thread.
Status merge_cloud_game(QELBingoApp& app, const QString& gname, const std::vector<FetchedFile>& files);
