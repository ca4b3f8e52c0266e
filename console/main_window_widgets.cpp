// The console's look for buttons, labels, frames and setting entries.
#include "console/main_window_widgets.h"
#include "base/palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace {
// A five-line title must not push the buttons below it down (and OPEN TV SCREEN off the screen), so a
// click aimed at one lands on another: the label keeps one height and fits its text into it.
class OneHeightLabel : public QLabel {
  public:
    OneHeightLabel(const QString& text, int lines, int min_point_size, QWidget* parent)
        : QLabel(text, parent), lines_(lines), min_point_size_(min_point_size) {
        // The fixed vertical policy makes layouts give the label exactly its sizeHint height, so
        // no text length can make it taller.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // QLabel would report a height-for-width when word wrap is on; returning false keeps layouts
    // from asking for a height that grows with the text.
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override {
        // Width wanted for the text on one line, plus margins and 2 pixels, capped at the maximum
        // width: an advance of 300 with margin 0 asks for 302.
        const int w = std::min(maximumWidth(), fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2);
        return {w, room_height()};
    }
    // A minimum width of 0 lets layouts squeeze the label sideways; paintEvent then wraps or
    // shrinks the text to fit.
    QSize minimumSizeHint() const override { return {0, room_height()}; }

  protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            // The whole text, however the room has cut it.
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(e);
    }
    // The fit is worked out again on every paint from the current contents rectangle, so a resize
    // refits the text without any other call.
    void paintEvent(QPaintEvent*) override {
        // The style sheet's background is painted before this, as for every styled widget.
        QPainter painter(this);
        drawFrame(&painter);
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const FittedText fitted = fit_text(text(), font(), room.size(), min_point_size_);
        painter.setFont(fitted.font);
        painter.setPen(palette().color(foregroundRole()));
        // fit_text has already wrapped the text to the room's width, so each joined line is drawn
        // as its own line in the fitted font.
        painter.drawText(room, static_cast<int>(alignment()), fitted.lines.join(QLatin1Char('\n')));
    }

  private:
    // The height comes from the label's own font, not the fitted one: 2 lines at a spacing of 18,
    // with margin and frame 0, give 36.
    int room_height() const { return lines_ * fontMetrics().lineSpacing() + 2 * margin() + 2 * frameWidth(); }
    int lines_;
    int min_point_size_;
};

// The lines of `text` wrapped at words within `width`, as QTextLayout breaks them.
QStringList wrapped_lines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaking anywhere as a last resort splits a word wider than the room, so no line is wider
    // than the room.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line gets the full width; the loop ends when the layout has no text left for
        // another line.
        line.setLineWidth(width);
        // trimmed drops the space the layout leaves at the end of a line broken at a word.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}
} // namespace

FittedText fit_text(const QString& text, const QFont& font, QSize room, int min_point_size) {
    FittedText fitted;
    fitted.font = font;
    // A room of zero or negative width is treated as 1 pixel wide, so the layout still has a width
    // to wrap at.
    const int width = std::max(1, room.width());
    for (int size = font.pointSize(); size >= min_point_size; --size) {
        fitted.font.setPointSize(size);
        fitted.lines = wrapped_lines(text, fitted.font, width);
        // The text fits when its line count times the line spacing is within the height: 3 lines
        // at 20 make 60, which fits in 64.
        if (static_cast<int>(fitted.lines.size()) * QFontMetrics(fitted.font).lineSpacing() <= room.height())
            return fitted;
        // Leaves the font at the smallest size tried; the guard also keeps the point size from
        // going down to 0.
        if (size <= min_point_size || size <= 1)
            break;
    }
    const QFontMetrics metrics(fitted.font);
    // How many lines the room holds, at least one: a height of 50 at a spacing of 16 holds 3.
    const int fit = std::max(1, room.height() / std::max(1, metrics.lineSpacing()));
    if (fitted.lines.size() > fit) {
        const QString rest = QStringList(fitted.lines.mid(fit - 1)).join(QLatin1Char(' '));
        fitted.lines = fitted.lines.mid(0, fit - 1);
        fitted.lines << metrics.elidedText(rest, Qt::ElideRight, width);
        // A single line in a room shorter than one line spacing is not cut, so whole stays true
        // even though it overflows.
        fitted.whole = false;
    }
    return fitted;
}

QWidget* frame_on(QWidget* parent, const QString& bg) {
    // A palette, not a style sheet: a sheet would cascade into every child (tables, scrollbars, entries).
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(bg));
    w->setPalette(pal);
    // A plain QWidget paints its Window colour only with auto-fill on.
    w->setAutoFillBackground(true);
    return w;
}

QLabel* label_on(QWidget* parent, const QString& text, const QFont& font, const QString& fg,
                 const QString& bg) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    set_label_colour(l, fg, bg);
    // The accessible name is fixed to the first text; show_live_text clears it for labels whose
    // text changes.
    l->setAccessibleName(text);
    return l;
}

QLabel* heading(QWidget* parent, const QString& text, const QString& bg) {
    return label_on(parent, text, header_font(), QStringLiteral("white"), bg);
}

QLineEdit* setting_entry(QWidget* parent, const QString& label, const QString& value) {
    auto* e = new QLineEdit(value, parent);
    e->setAccessibleName(label);
    // Five '0' advances plus 12 pixels for the frame and padding: an advance of 8 gives a width of
    // 52.
    const int chars = e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 5;
    e->setFixedWidth(chars + 12);
    return e;
}

QWidget* value_slider(QWidget* parent, QSlider*& slider, const QString& label, int lo, int hi, int value,
                      const QString& bg) {
    auto* box = frame_on(parent, bg);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    slider = new QSlider(Qt::Horizontal, box);
    slider->setRange(lo, hi);
    slider->setValue(value);
    slider->setFixedWidth(120);
    slider->setAccessibleName(label);
    auto* shown = label_on(box, QString::number(value), QApplication::font(), QStringLiteral("white"), bg);
    // Reserving the width of "100" keeps the row from shifting as the value moves between one and
    // three digits.
    shown->setMinimumWidth(shown->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    shown->setAccessibleName(label + QStringLiteral(" value"));
    // The label is the connection's context, so the connection ends when the label is destroyed.
    QObject::connect(slider, &QSlider::valueChanged, shown,
                     [shown](int v) { shown->setText(QString::number(v)); });
    row->addWidget(slider);
    row->addWidget(shown);
    return box;
}

// Its accessible name is its text (QLabel announces each change when no fixed name hides the text).
void show_live_text(QLabel* label, const QString& what) {
    label->setAccessibleName(QString());
    label->setAccessibleDescription(what);
}

QHBoxLayout* button_row(QWidget* row_widget, int spacing) {
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

void set_button_colour(QPushButton* button, const QString& bg) {
    // The background is also kept as the "bg" property, and this style sheet replaces any the
    // button had before.
    button->setProperty("bg", bg);
    // When pressed, the button keeps its colour and only its top padding grows from 7 to 8, so the
    // text moves down one pixel.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: none; "
                                         "padding: 7px 10px; outline: none; }"
                                         "QPushButton:pressed { background-color: %1; padding-top: 8px; }"
                                         "QPushButton:disabled { color: #555555; }")
                              .arg(bg));
}

void set_label_colour(QLabel* label, const QString& fg, const QString& bg) {
    label->setProperty("fg", fg);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; }").arg(fg, bg));
}

QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command,
                         const QString& bg) {
    auto* b = new QPushButton(text, parent);
    b->setFont(arial(12, true));
    b->setFlat(true);
    b->setAccessibleName(text);
    // With auto-default off, the button never becomes a dialog's default on focus, so Enter does
    // not press it.
    b->setAutoDefault(false);
    set_button_colour(b, bg);
    // An empty command leaves the button with no click connection; the button is the lambda's
    // context.
    if (command)
        QObject::connect(b, &QPushButton::clicked, b, [command = std::move(command)] { command(); });
    return b;
}

QLabel* one_height_label(const QString& text, int lines, int min_point_size, QWidget* parent) {
    return new OneHeightLabel(text, lines, min_point_size, parent);
}
