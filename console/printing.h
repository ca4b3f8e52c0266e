#pragma once
// GENERATE PDF CARDS: numbering, drawing and saving card sheets for the selected game, and recording
// the new cards in the card memory. Part of the application (QELBingoApp::printing()); UI thread only.
#include "cards/card_layout.h"

#include <QPointer>
#include <memory>

class PostTarget;
class QComboBox;
class QELBingoApp;
class QWidget;
struct PrintedSheets;
struct SheetRequest;

class Printing {
  public:
    explicit Printing(QELBingoApp& app);
    ~Printing();
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

    // Asks for the number of sheets and prints them: a few at once, more on a worker with a progress
    // window, during which a second press only raises that window.
    void generate_cards();
    // The open progress window of a printing on the worker, if any.
    QWidget* progress() const { return progress_.data(); }

    // The PRINTING panel's paper selector, made once by the main window under `parent`, showing the
    // paper kept in its own data file; a choice is kept there at once.
    QComboBox* make_paper_control(QWidget* parent);
    PaperSize paper() const { return paper_; }

  private:
    // Once the PDF is complete (or has failed) and the drawn cards are in the card memory: writes the
    // memory and tells the host.
    void finish(const PrintedSheets& done);
    // The codes and links of the cards to print while players' phones are on; false when they could
    // not be kept (the host has been told) and nothing should be printed.
    bool add_phone_codes(SheetRequest& request);

    QELBingoApp& app_;
    // Where the worker's result is posted; it goes with this part, so a late result is dropped.
    std::unique_ptr<PostTarget> posts_;
    QPointer<QWidget> progress_;
    PaperSize paper_ = PaperSize::letter;
};
