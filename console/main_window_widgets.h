#pragma once
// The console's own look for its buttons, labels and frames, shared by the main window and the
// windows it opens. UI thread only.
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

// A flat bold button in `bg` whose click runs `command`; its accessible name is its text.
QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command,
                         const QString& bg);
// A button's colour, as make_button and the playback labels set it.
void set_button_colour(QPushButton* button, const QString& bg);
void set_label_colour(QLabel* label, const QString& fg, const QString& bg);

// A plain frame filled with `bg`.
QWidget* frame_on(QWidget* parent, const QString& bg);
QLabel* label_on(QWidget* parent, const QString& text, const QFont& font, const QString& fg,
                 const QString& bg);
// A section heading in the header font.
QLabel* heading(QWidget* parent, const QString& text, const QString& bg);
// An entry of a show setting, five digits wide.
QLineEdit* setting_entry(QWidget* parent, const QString& label, const QString& value);
// A horizontal slider 120 long that shows its value beside it, as a labelled scale does.
QWidget* value_slider(QWidget* parent, QSlider*& slider, const QString& label, int lo, int hi, int value,
                      const QString& bg);
// A label of one height, `lines` lines of its font, whatever its text: a longer text is drawn smaller,
// down to `min_point_size`, and then cut with an ellipsis. Its text stays whole for its tooltip and for
// assistive technology.
QLabel* one_height_label(const QString& text, int lines, int min_point_size, QWidget* parent);

// How a text is drawn in a room of a fixed size: in the largest font from `font`'s size down to
// `min_point_size` where it fits whole, wrapped at words; at the smallest size cut to the lines that fit,
// the last one ending in an ellipsis.
struct FittedText {
    QFont font;
    QStringList lines;
    bool whole = true;
};
FittedText fit_text(const QString& text, const QFont& font, QSize room, int min_point_size);
// A label whose text changes while the show runs: a screen reader reads the current value, and the
// description says what the value is.
void show_live_text(QLabel* label, const QString& what);
// A row of buttons that share its width.
QHBoxLayout* button_row(QWidget* row_widget, int spacing);
