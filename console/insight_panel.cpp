/*
 * A dark navy frame with two plain-text labels stacked in a column: the live winners line in bold
 * yellow, and the forecast line in grey below it. Both labels come from insight_label, so they
 * share wrapping, alignment and plain-text handling. The constructor lays them out and hides the
 * forecast line. show_live and show_forecast put the same string into a label's text and its
 * accessible description, so a screen reader hears what is shown. live_text and forecast_text read
 * those texts back.
 */
#include "console/insight_panel.h"
#include "base/palette.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Builds one word-wrapped, left-aligned label that cannot be selected or clicked. Its text colour
// is set through the palette, and `name` and `tip` become its accessible name and tooltip.
QLabel* insight_label(QWidget* parent, const QFont& font, const QString& colour, const QString& name,
                      const QString& tip) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setTextFormat(Qt::PlainText); // titles and card numbers are never read as markup
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(colour));
    l->setPalette(pal);
    l->setAccessibleName(name);
    l->setToolTip(tip);
    return l;
}
} // namespace

InsightPanel::InsightPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("insight_panel"));
    setAccessibleName(QStringLiteral("Game insight"));
    setToolTip(QStringLiteral("Every printed card of this game checked against the songs played so far, "
                              "by the same rule as VERIFY CARD. Only you see this; the Guest Screen never "
                              "shows it."));
    QPalette pal = palette();
    // The frame paints its own background only because auto-fill is switched on just below;
    // without it this Window colour would never be drawn.
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#0f172a")));
    setPalette(pal);
    setAutoFillBackground(true);

    live_ = insight_label(this, arial(11, true), QEL_YELLOW, QStringLiteral("Live winners"),
                          QStringLiteral("Cards that complete the current pattern now, and how many "
                                         "need just one more song. Updated with every song, mode "
                                         "change, reset and new game."));
    forecast_ =
        insight_label(this, arial(10), QStringLiteral("#94a3b8"), QStringLiteral("First win forecast"),
                      QStringLiteral("When the first card is likely to complete the current "
                                     "pattern: the middle song and the range of 8 in 10 of "
                                     "10,000 simulated song orders with the cards printed so "
                                     "far."));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(2);
    column->addWidget(live_);
    column->addWidget(forecast_);
    // Hidden until show_forecast receives a non-empty text, so an empty grey line never takes up
    // space under the live winners.
    forecast_->hide();
}

void InsightPanel::show_live(const QString& text) {
    live_->setText(text);
    // The description repeats the text so assistive tools read the current value, not just the
    // label's fixed name.
    live_->setAccessibleDescription(text);
}

void InsightPanel::show_forecast(const QString& text) {
    forecast_->setText(text);
    forecast_->setAccessibleDescription(text);
    // An empty text both clears and hides the line, and any later non-empty text shows it again.
    forecast_->setVisible(!text.isEmpty());
}

QString InsightPanel::live_text() const {
    return live_->text();
}

QString InsightPanel::forecast_text() const {
    return forecast_->text();
}
