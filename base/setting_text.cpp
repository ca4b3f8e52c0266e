/*
 * Parses with the C locale, so the decimal point is always '.' whatever the user's locale; the
 * integer parser reuses the number parser and passes on its error.
 */
#include "base/setting_text.h"
#include <QLocale>
#include <cmath>
#include <limits>

Result<double> parse_setting_number(const QString& text, const QString& label) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // isfinite turns away text that parses to NaN or an infinity.
    if (!ok || !std::isfinite(v))
        return Result<double>::fail(
            QStringLiteral("The \"%1\" entry holds \"%2\", which is not a number.").arg(label, text));
    return Result<double>::ok(v);
}

Result<int> parse_setting_int(const QString& text, const QString& label) {
    auto v = parse_setting_number(text, label);
    if (!v)
        return Result<int>::fail(v.error);
    // Truncation goes toward zero: "30.9" gives 30 and "-2.7" gives -2. The range test runs on the
    // double before the cast, because casting an out-of-range double to int is undefined.
    const double whole = std::trunc(*v);
    if (whole > std::numeric_limits<int>::max() || whole < std::numeric_limits<int>::min())
        return Result<int>::fail(QStringLiteral("The \"%1\" entry holds \"%2\", which is too large.").arg(label, text));
    return Result<int>::ok(static_cast<int>(whole));
}

