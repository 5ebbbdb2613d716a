// Start launches the game and watches it: the search of the display's windows for the game's
// process, the close that follows its end, and a game that cannot be started.
#include "controller_fixture.h"
#include "texts.h"

#include <QPushButton>
#include <unistd.h>

namespace quiltra::testing {
namespace {

using GameWatch = ControllerTest;

// Waits until the dialog has ended; how long that took, or -1 when it did not within `ms`.
qint64 ms_until_ended(CPallioDlg& dialog, int ms) {
    QElapsedTimer timer;
    timer.start();
    if (!process_until([&] { return !dialog.isVisible(); }, ms)) return -1;
    return timer.elapsed();
}

TEST_F(GameWatch, TheGameRunsWhileControlAndTheControllerEndsWithIt) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    CPallioDlg& dialog = open_dialog();
    control<QPushButton>("1")->click();
    ASSERT_EQ(games_.launches.size(), 1u);
    EXPECT_EQ(games_.launches[0].program, program_ / "puzzle");
    EXPECT_EQ(games_.launches[0].folder, program_);
    EXPECT_TRUE(dialog.watching_game());

    // The first search comes with the watch timer, 3 s after Start, and finds the game.
    ASSERT_TRUE(process_until([&] { return games_.searches > 0; }, 4000));
    EXPECT_TRUE(dialog.controlling());
    EXPECT_FALSE(dialog.closing());

    // The game ends: the next search (3 s later at most) misses it, and 1 s after that control
    // stops and the dialog ends as with OK.
    games_.close_all();
    const qint64 took = ms_until_ended(dialog, 5000);
    ASSERT_GE(took, 0) << "the controller stayed";
    EXPECT_LE(took, 4300);
    EXPECT_FALSE(dialog.controlling());
    EXPECT_EQ(dialog.cursor_view(), nullptr);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(GameWatch, AfterStopTheControllerOutlivesTheGameAndStartLaunchesAnother) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    CPallioDlg& dialog = open_dialog();
    auto* start = control<QPushButton>("1");
    start->click();
    start->click(); // Stop: the game keeps running, unwatched
    EXPECT_FALSE(dialog.watching_game());
    start->click(); // a second Start while the first game runs starts another
    EXPECT_EQ(games_.launches.size(), 2u);
    EXPECT_EQ(games_.windows.size(), 2u);
    start->click();

    games_.close_all();
    EXPECT_EQ(ms_until_ended(dialog, 4500), -1);
    EXPECT_EQ(games_.searches, 0);
}

TEST_F(GameWatch, AGameThatCannotBeStartedIsSaidAndEndsTheController) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    games_.game_installed = false;
    CPallioDlg& dialog = open_dialog();
    control<QPushButton>("1")->click();
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0], load_string(kIdsNoGame));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.cursor_view(), nullptr); // the overlay made just before is gone
    EXPECT_FALSE(dialog.watching_game());
}

struct SearchCase {
    const char* name;
    std::vector<int64_t> windows;
    std::map<int64_t, std::string> names;
    bool found;
};
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}
class GameSearch : public ::testing::TestWithParam<SearchCase> {};

// Started by this controller: process 4000.
TEST_P(GameSearch, FindsAWindowOfTheGamesProcess) {
    const SearchCase& c = GetParam();
    FakeGameHost host;
    host.windows = c.windows;
    host.names = c.names;
    EXPECT_EQ(game_window_exists(host, {4000}), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameSearch,
    ::testing::Values(SearchCase{"NoWindows", {}, {}, false},
                      SearchCase{
                          "OtherLetterCase", {17, 4100}, {{17, "xterm"}, {4100, "PuZZle"}}, true},
                      SearchCase{"ANameThatOnlyBeginsAlike", {4100}, {{4100, "puzzles"}}, false},
                      SearchCase{"AnotherProgram", {4000}, {{4000, "Quiltra"}}, false},
                      // A name that cannot be read (another user's process, say) counts only for a
                      // game this controller started itself.
                      SearchCase{"UnreadableButStartedHere", {4000}, {}, true},
                      SearchCase{"UnreadableAndForeign", {4100}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExecutableName, ReadsTheExecutableLinkOfProc) {
    const fs::path root = fs::temp_directory_path() / ("quiltra-proc-" + std::to_string(getpid()));
    fs::create_directories(root / "12");
    fs::create_directories(root / "13");
    fs::create_directories(root / "14");
    fs::create_symlink("/usr/games/Puzzle", root / "12" / "exe");
    fs::create_symlink("/opt/kiosk/puzzle (deleted)", root / "13" / "exe"); // replaced since
    EXPECT_EQ(executable_name_in(root, 12), "Puzzle");
    EXPECT_EQ(executable_name_in(root, 13), "puzzle");
    EXPECT_EQ(executable_name_in(root, 14), ""); // no link: not ours to read
    EXPECT_EQ(executable_name_in(root, 15), "");
    EXPECT_EQ(executable_name_in(root, 0), "");
    fs::remove_all(root);
    // The real /proc, on this very process.
    EXPECT_EQ(executable_name_in("/proc", getpid()), "controller_tests");
}

} // namespace
} // namespace quiltra::testing
