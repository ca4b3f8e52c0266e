// Renders the main window to PNG files in the build folder (screenshots/), so anyone can look at it.
#include "tests/support/app_fixture.h"
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {
QString screenshot_dir() {
    const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

TEST(Screenshots, MainWindowAt1280x950) {
    // Run where the shipped resources are, as the installed program does.
    QDir::setCurrent(QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources"));
    AppHarness h;
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 950);
    h.root->show();
    pump_events(200);
    const QImage top = h.root->grab().toImage();
    EXPECT_EQ(top.size(), QSize(1280, 950));
    ASSERT_TRUE(top.save(screenshot_dir() + QStringLiteral("/main_window.png")));
    h->main_scrollbar->setValue(h->main_scrollbar->maximum());
    pump_events(50);
    ASSERT_TRUE(h.root->grab().toImage().save(screenshot_dir() + QStringLiteral("/main_window_scrolled.png")));
}
