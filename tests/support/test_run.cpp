// Shared by the test mains: a fresh, empty HOME for every test so that the data folder, the Desktop and
// the card files of one test never leak into another. Each main (main_core.cpp, main_gui.cpp,
// main_widgets.cpp) makes the lightest Qt application object its folder's code needs.
#include "tests/support/test_run.h"
#include "base/post.h" // BINGO_TSAN
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#ifdef BINGO_TSAN
// The thread checker's runtime reads these before main, so its suppressions hold however a test is
// started. TSAN_OPTIONS in the tests' CTest environment never arrived: gtest_discover_tests hands the
// elements of an ENVIRONMENT list to set_tests_properties one by one, and only the first is kept.
// Variables given in TSAN_OPTIONS still override these.
extern "C" const char* __tsan_default_options() {
    return "suppressions=" BINGO_SOURCE_DIR "/tests/tsan.supp:halt_on_error=0:exitcode=66";
}
#endif

namespace {
class FreshHome : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home_->path().toUtf8());
        saved_cwd_ = QDir::currentPath();
        // Shipped resources are looked up in the current folder when the program is not installed;
        // start each test in an empty one so none is found unless the test puts it there.
        cwd_ = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(cwd_->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        QDir::setCurrent(saved_cwd_);
        cwd_.reset();
        home_.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> home_, cwd_;
    QString saved_cwd_;
};
} // namespace

void prepare_test_process() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
}

int run_all_tests(int& argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
