#pragma once
// Unpacking ZIP archives (libzip) so that nothing lands outside the target folder.
#include "base/result.h"
#include "online/online_limits.h"
#include <QByteArray>
#include <QString>
#include <optional>

// A member's stored name as a relative path inside the target folder: "\" counts as "/", a drive
// ("C:") or root prefix and every empty, "." and ".." part are dropped. Nothing when no part is left.
std::optional<QString> sanitize_member_name(const QString& stored_name);

// Unpacks every member of `zip_path` into `target_folder` (which must exist), streaming each member
// to disk and replacing files of the same name. Folders are made as needed; symbolic links and other
// special members are not created. Unpacking stops with a failure before the members pass
// `limits.max_total_bytes` in all or the disk's free space less `limits.keep_free_bytes` (a member's
// stored size and the bytes really unpacked both count); members unpacked before stay, the one cut
// short is removed, and nothing outside the folder is touched.
Status extract_zip(const QString& zip_path, const QString& target_folder, const UnpackLimits& limits = {});
