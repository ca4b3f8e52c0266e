/*
 * Turns ShowSettings into the stored JSON object and back, and loads and saves it as a file.
 * visit_show_settings walks every member by its file name, and an overloaded put or take is chosen
 * by the member's type. Reading starts from the default values, and a member changes only when its
 * stored value has the right kind and range. An unreadable file is moved aside.
 */
#include "console/show_settings.h"
#include "base/json_text.h"

#include <QStringDecoder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <string>
#include <type_traits>

namespace {
// Stored text as it was written, a leading U+FEFF included: it is part of a game name, not a
// byte-order mark.
QString stored_text(const std::string& utf8) {
    // ConvertInitialBom turns a leading byte-order mark into a U+FEFF character instead of
    // dropping it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// The scales of the two sliders; a stored value outside them is not one the host could have set.
bool in_range(const char* name, int v) {
    // The names are file names, so tv_font_size guards the guest_font_size member. For example, a
    // stored 120 fails and the member keeps 60.
    const std::string n = name;
    if (n == "tv_font_size")
        return v >= 30 && v <= 100;
    if (n == "card_font_size")
        return v >= 8 && v <= 16;
    return true;
}

// For example, 30.0 is written as 30 and 1.5 stays 1.5. The 1e15 bound keeps the cast well inside
// the int64 range.
void put(nlohmann::ordered_json& out, const char* name, double v) {
    // Whole numbers as integers, so the file reads "start_s": 30 rather than 30.0.
    if (std::trunc(v) == v && std::fabs(v) < 1e15)
        out[name] = static_cast<std::int64_t>(v);
    else
        out[name] = v;
}
void put(nlohmann::ordered_json& out, const char* name, int v) {
    out[name] = v;
}
void put(nlohmann::ordered_json& out, const char* name, bool v) {
    out[name] = v;
}
void put(nlohmann::ordered_json& out, const char* name, const QString& v) {
    out[name] = v.toStdString();
}
void put(nlohmann::ordered_json& out, const char* name, GameMode v) {
    put(out, name, game_mode_text(v));
}

void take(const nlohmann::ordered_json& in, const char* name, double& v) {
    // Any JSON number is taken, so an integer 30 reads back as 30.0.
    if (in.contains(name) && in[name].is_number())
        v = in[name].get<double>();
}
void take(const nlohmann::ordered_json& in, const char* name, int& v) {
    // Only JSON integers are taken: a stored 60.0 leaves the member as it was.
    if (!in.contains(name) || !in[name].is_number_integer())
        return;
    const auto n = in[name].get<std::int64_t>();
    // The range is checked on the 64-bit value before narrowing, so 4294967356 is refused instead
    // of wrapping to 60.
    if (n >= INT32_MIN && n <= INT32_MAX && in_range(name, static_cast<int>(n)))
        v = static_cast<int>(n);
}
void take(const nlohmann::ordered_json& in, const char* name, bool& v) {
    if (in.contains(name) && in[name].is_boolean())
        v = in[name].get<bool>();
}
void take(const nlohmann::ordered_json& in, const char* name, QString& v) {
    // get_ref reads the string in place. It comes after is_string because on another kind it would
    // throw.
    if (in.contains(name) && in[name].is_string())
        v = stored_text(in[name].get_ref<const std::string&>());
}
void take(const nlohmann::ordered_json& in, const char* name, GameMode& v) {
    QString text;
    // A missing or non-string entry leaves text empty, and only a text that game_mode_from_text
    // recognises changes v.
    take(in, name, text);
    if (const auto mode = game_mode_from_text(text))
        v = *mode;
}
} // namespace

QString show_settings_path(const QString& data_folder) {
    return QDir(data_folder).filePath(SHOW_SETTINGS_FILE_NAME);
}

QByteArray show_settings_to_stored_json(const ShowSettings& settings) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    visit_show_settings(settings, [&](const char* name, const auto& v) { put(out, name, v); });
    return to_stored_json(out);
}

Result<ShowSettings> show_settings_from_stored_json(const QByteArray& bytes) {
    auto parsed = parse_stored_json(bytes);
    if (!parsed)
        return Result<ShowSettings>::fail(parsed.error);
    if (!parsed->is_object())
        return Result<ShowSettings>::fail(QStringLiteral("The settings are not a JSON object."));
    ShowSettings settings;
    visit_show_settings(settings, [&](const char* name, auto& v) { take(*parsed, name, v); });
    return Result<ShowSettings>::ok(settings);
}

ShowSettingsLoad load_show_settings_file(const QString& path) {
    ShowSettingsLoad load;
    // QFileInfo::exists follows links, so a link to nothing would look missing. The isSymLink
    // check makes it unreadable instead, so it is moved aside.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return load;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // A read error after opening counts as unreadable, so partly read bytes are never parsed.
        const bool read_whole = file.error() == QFileDevice::NoError;
        file.close();
        if (read_whole) {
            if (auto settings = show_settings_from_stored_json(bytes)) {
                load.outcome = ShowSettingsLoad::Outcome::loaded;
                load.settings = *settings;
                return load;
            }
        }
    }
    load.outcome = ShowSettingsLoad::Outcome::unreadable;
    load.kept_aside_as = keep_unreadable_file_aside(path);
    return load;
}

Status save_show_settings_file(const QString& path, const ShowSettings& settings) {
    return write_file_atomically(path, show_settings_to_stored_json(settings));
}

QString setting_number_text(double value, bool decimal_point) {
    // This gives 15 significant digits in 'g' form. For example, 1 gives "1", or "1.0" with
    // decimal_point, while 1e20 gives "1e+20" and gets no ".0".
    QString text = QString::number(value, 'g', 15);
    if (decimal_point && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}
