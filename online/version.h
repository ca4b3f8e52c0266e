#pragma once
// Version numbers: parts of ASCII decimal digits separated by ".", compared part by part by value.
#include <QString>
#include <QStringList>
#include <optional>

// The parts, each without leading zeros ("0" stays "0"); nothing when any part is empty or holds
// anything but the digits 0 to 9.
std::optional<QStringList> parse_version(const QString& text);
// Negative, zero or positive as `a` is older than, equal to or newer than `b`. Numbers of any length
// compare by value; when one list of parts begins the other, the longer one is newer.
int compare_versions(const QStringList& a, const QStringList& b);
// Whether `latest` is newer than `current`; nothing when either is not a version.
std::optional<bool> is_newer_version(const QString& latest, const QString& current);
