// The console's look for buttons, labels, frames and setting entries.
#include "console/main_window_widgets.h"
#include "base/palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {
// A label that wraps its text at its width, at most its maximum width, and asks the layout for the
// height of that many lines. QLabel measures the height for the width the layout offers, even past its
// maximum, and on its own picks a narrow width of a quarter of its maximum for short texts: both cut
// the now-playing line.
class WrappingLabel : public QLabel {
  public:
    using QLabel::QLabel;
    int heightForWidth(int w) const override { return QLabel::heightForWidth(std::min(w, maximumWidth())); }
    QSize sizeHint() const override {
        const int w = std::min(maximumWidth(), fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2);
        return {w, heightForWidth(w)};
    }
};
} // namespace

QWidget* frame_on(QWidget* parent, const QString& bg) {
    // A palette, not a style sheet: a sheet would cascade into every child (tables, scrollbars, entries).
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(bg));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return w;
}

QLabel* label_on(QWidget* parent, const QString& text, const QFont& font, const QString& fg,
                 const QString& bg) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    set_label_colour(l, fg, bg);
    l->setAccessibleName(text);
    return l;
}

QLabel* heading(QWidget* parent, const QString& text, const QString& bg) {
    return label_on(parent, text, header_font(), QStringLiteral("white"), bg);
}

QLineEdit* setting_entry(QWidget* parent, const QString& label, const QString& value) {
    auto* e = new QLineEdit(value, parent);
    e->setAccessibleName(label);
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
    shown->setMinimumWidth(shown->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    shown->setAccessibleName(label + QStringLiteral(" value"));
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
    button->setProperty("bg", bg);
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
    b->setAutoDefault(false);
    set_button_colour(b, bg);
    if (command)
        QObject::connect(b, &QPushButton::clicked, b, [command = std::move(command)] { command(); });
    return b;
}

QLabel* wrapping_label(const QString& text, QWidget* parent) {
    return new WrappingLabel(text, parent);
}
