#pragma once
// Turning the text of a settings entry into its number at the moment the setting is read.
#include "base/result.h"
#include <QString>

// "30", " 30 ", "30.9" (the integer part) and "1e1" are numbers; "", "abc", "nan" and "inf" are not.
Result<double> parse_setting_number(const QString& text, const QString& label);
Result<int> parse_setting_int(const QString& text, const QString& label);
