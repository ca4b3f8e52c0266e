/*
 * Copies the compile-time values from build_settings_values.h into a BuildSettings: update check
 * address, Drive folder and key, brand line, and the Drive API and download bases.
 */
#include "app/build_settings.h"
#include "build_settings_values.h"

BuildSettings BuildSettings::from_build() {
    BuildSettings s;
    s.UPDATE_CHECK_URL = QStringLiteral(BINGO_UPDATE_CHECK_URL);
    s.GOOGLE_DRIVE_FOLDER_ID = QStringLiteral(BINGO_GOOGLE_DRIVE_FOLDER_ID);
    s.GOOGLE_DRIVE_API_KEY = QStringLiteral(BINGO_GOOGLE_DRIVE_API_KEY);
    s.BRAND_LINE = QString::fromUtf8(BINGO_BRAND_LINE);
    s.drive_api_base = QStringLiteral(BINGO_GOOGLE_DRIVE_API_BASE);
    s.drive_download_base = QStringLiteral(BINGO_GOOGLE_DRIVE_DOWNLOAD_BASE);
    return s;
}
