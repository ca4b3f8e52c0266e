/*
 * Parses dotted decimal version text into parts with leading zeros removed, and compares those
 * parts as digit strings without converting them to integers. Because no conversion happens, parts
 * of any length compare by value.
 */
#include "online/version.h"

std::optional<QStringList> parse_version(const QString& text) {
    QStringList parts;
    // Empty parts are kept by the split and then rejected, so "", "1..2", ".1" and "1." all fail.
    for (const QString& raw : text.split(QLatin1Char('.'))) {
        if (raw.isEmpty())
            return std::nullopt;
        for (const QChar c : raw)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        qsizetype first = 0;
        // Every digit but the last is eligible for stripping, so "007" becomes "7" and "000"
        // becomes "0".
        while (first + 1 < raw.size() && raw[first] == QLatin1Char('0'))
            ++first;
        parts << raw.mid(first);
    }
    return parts;
}

int compare_versions(const QStringList& a, const QStringList& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        // Without leading zeros, a longer run of digits is the larger number.
        if (a[i].size() != b[i].size())
            return a[i].size() < b[i].size() ? -1 : 1;
        // At equal length, comparing digit by digit matches numeric order. Example: "10" against
        // "9" is already decided by length, 2 against 1.
        const int c = a[i].compare(b[i]);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // Example: "1.2" against "1.2.0" gives -1, so a trailing zero part counts as newer.
    return a.size() < b.size() ? -1 : 1;
}

std::optional<bool> is_newer_version(const QString& latest, const QString& current) {
    const auto l = parse_version(latest);
    const auto c = parse_version(current);
    if (!l || !c)
        return std::nullopt;
    return compare_versions(*l, *c) > 0;
}
