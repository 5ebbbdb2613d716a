// The game program on a real X server (the registration runs this under xvfb-run): played to
// the end by moving the pointer alone, and by clicks, driven from the layout its event file
// reports. The pointer is moved by another program (xdotool, through XTest), as the hand
// controller moves it. With ZYTA_PUZZLE_SHOTS=DIR the pointer test also saves screenshots
// into DIR (a ring filling, the win screen), as docs/puzzle-*.png were made.

#include "puzzle/picture.h"

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Point {
    int x = 0;
    int y = 0;
};

Point centre(const json& rect) {
    return {rect["x"].get<int>() + rect["width"].get<int>() / 2,
            rect["y"].get<int>() + rect["height"].get<int>() / 2};
}

pid_t spawn(const std::vector<std::string>& args, const char* directory = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory != nullptr) posix_spawn_file_actions_addchdir_np(&actions, directory);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int run(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run(args), 0) << "xdotool " << args[1];
}

void move_pointer(Point p) {
    xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
}

// The pointer travels to `to` in short steps, as a hand sweeping across the board.
void glide(Point from, Point to) {
    for (int i = 1; i <= 8; ++i) {
        move_pointer({from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8});
        std::this_thread::sleep_for(15ms);
    }
}

// The screen saved as DIR/name when ZYTA_PUZZLE_SHOTS=DIR is set. The screenshot program
// starts when this is made and grabs when take() is called (or at the latest when this goes).
class Screenshot {
public:
    explicit Screenshot(const std::string& name) {
        const char* dir = std::getenv("ZYTA_PUZZLE_SHOTS");
        if (dir == nullptr || *dir == '\0' || pipe(pipe_) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_[1]);
        const std::string path = (fs::path(dir) / name).string();
        const char* argv[] = {PUZZLE_SCREEN_SHOT, "--on-newline", path.c_str(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_[0]);
    }
    ~Screenshot() { take(); }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    void take() {
        if (pid_ <= 0) return;
        EXPECT_EQ(write(pipe_[1], "\n", 1), 1);
        close(pipe_[1]);
        int status = 0;
        waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "screenshot failed";
        pid_ = -1;
    }

private:
    int pipe_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// One run of build/bin/puzzle, copied into a folder of its own with or without a picture and
// started from another folder, as the controller starts it.
class Game {
public:
    Game(std::optional<QImage> picture, std::vector<std::string> options) {
        char pattern[] = "/tmp/puzzle-xvfb-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::copy_file(fs::path(ZYTA_BIN_DIR) / "puzzle", dir_ / "puzzle");
        if (picture) {
            fs::create_directories(dir_ / "image");
            EXPECT_TRUE(picture->save(QString::fromStdString((dir_ / "image/main.jpg").string()),
                                      "JPG", 90));
        }
        std::vector<std::string> args{(dir_ / "puzzle").string(), "--events",
                                      (dir_ / "events.jsonl").string()};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = spawn(args, "/");
        EXPECT_GT(pid_, 0);
    }
    ~Game() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Waits for the next event named `name`, calling `meanwhile` every ~40 ms; fails the
    // test (empty json) after `timeout`.
    json wait_for(const std::string& name, std::chrono::milliseconds timeout,
                  const std::function<void(Clock::duration)>& meanwhile = {}) {
        const auto start = Clock::now();
        while (Clock::now() - start < timeout) {
            read_events();
            for (; seen_ < events_.size(); ++seen_) {
                if (events_[seen_]["event"] == name) return events_[seen_++];
            }
            if (meanwhile) meanwhile(Clock::now() - start);
            std::this_thread::sleep_for(40ms);
        }
        ADD_FAILURE() << "no \"" << name << "\" event within " << timeout.count() << " ms";
        return json::object();
    }

    // The program's exit status, or nothing if it still runs after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        const auto start = Clock::now();
        while (Clock::now() - start < timeout) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    const std::vector<json>& events() {
        read_events();
        return events_;
    }

private:
    void read_events() {
        std::ifstream in(dir_ / "events.jsonl");
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        // Only whole lines: the game may be half-way through writing the last one.
        while (std::getline(in, line) && !in.eof()) {
            offset_ += line.size() + 1;
            events_.push_back(json::parse(line));
        }
    }

    fs::path dir_;
    pid_t pid_ = -1;
    std::size_t offset_ = 0;
    std::vector<json> events_;
    std::size_t seen_ = 0;
};

// Rests the pointer on `at`, wobbling a few pixels as a tracked hand does, until `name`
// happens.
json rest_until(Game& game, Point at, const std::string& name,
                const std::function<void(Clock::duration)>& meanwhile = {}) {
    int step = 0;
    return game.wait_for(name, 5s, [&](Clock::duration waited) {
        static constexpr int kWobble[] = {0, 3, -2, 4, -3, 1, -4, 2};
        move_pointer({at.x + kWobble[step % 8], at.y + kWobble[(step + 3) % 8]});
        ++step;
        if (meanwhile) meanwhile(waited);
    });
}

// The swaps that solve a layout: (cell holding the right tile, cell) for each misplaced cell.
std::vector<std::pair<int, int>> solution(std::vector<int> layout) {
    std::vector<std::pair<int, int>> swaps;
    for (int cell = 0; cell < static_cast<int>(layout.size()); ++cell) {
        if (layout[cell] == cell) continue;
        const int from =
            static_cast<int>(std::find(layout.begin(), layout.end(), cell) - layout.begin());
        swaps.emplace_back(from, cell);
        std::swap(layout[from], layout[cell]);
    }
    return swaps;
}

TEST(PuzzleXvfb, IsSolvedByMovingThePointerAlone) {
    Game game(puzzle::builtin_picture(), {"--seed", "11"});
    const json start = game.wait_for("start", 15s);
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start["picture"], "image/main.jpg");
    const json& cells = start["cells"];

    Point pointer{5, 5};
    move_pointer(pointer);
    const auto swaps = solution(start["layout"]);
    ASSERT_FALSE(swaps.empty());
    for (std::size_t i = 0; i < swaps.size(); ++i) {
        const auto [from, to] = swaps[i];
        glide(pointer, centre(cells[from]));
        const json pick = rest_until(game, centre(cells[from]), "pick");
        EXPECT_EQ(pick["cell"], from);
        std::optional<Screenshot> ring;
        if (i == 1) ring.emplace("puzzle-ring.png"); // starts up while the pointer travels
        glide(centre(cells[from]), centre(cells[to]));
        const json swap = rest_until(game, centre(cells[to]), "swap", [&](Clock::duration t) {
            if (ring && t > 450ms) ring->take(); // the ring about half full
        });
        EXPECT_EQ(swap["from"], from);
        EXPECT_EQ(swap["to"], to);
        pointer = centre(cells[to]);
    }
    const json solved = game.wait_for("solved", 2s);
    EXPECT_EQ(solved["moves"], swaps.size());

    // Over the panel's texts, where nothing reacts, for the picture of the win screen.
    const Point texts{centre(solved["again_button"]).x / 2 + centre(solved["quit_button"]).x / 2,
                      solved["quit_button"]["y"].get<int>() - 60};
    glide(pointer, texts);
    Screenshot("puzzle-solved.png").take();
    glide(texts, centre(solved["quit_button"]));
    rest_until(game, centre(solved["quit_button"]), "quit");
    EXPECT_EQ(game.wait_exit(5s), 0);

    // Nothing but the intended steps happened: sweeping over other tiles did nothing.
    std::vector<std::string> names;
    for (const json& e : game.events()) {
        names.push_back(e["event"]);
        if (e.contains("by")) {
            EXPECT_EQ(e["by"], "dwell") << e.dump();
        }
    }
    std::vector<std::string> expected{"start"};
    for (std::size_t i = 0; i < swaps.size(); ++i)
        expected.insert(expected.end(), {"pick", "swap"});
    expected.insert(expected.end(), {"solved", "quit"});
    EXPECT_EQ(names, expected);
}

TEST(PuzzleXvfb, IsSolvedByClicksAtAHarderLevelAndQuitsWithEscape) {
    Game game(std::nullopt, {"--seed", "12", "--tiles", "4"});
    const json start = game.wait_for("start", 15s);
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start["rows"], 4);
    EXPECT_EQ(start["picture_problem"], "missing");
    const json& cells = start["cells"];
    ASSERT_EQ(cells.size(), 16U);

    const auto click = [&](Point p) {
        xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
    };
    const auto swaps = solution(start["layout"]);
    for (const auto& [from, to] : swaps) {
        click(centre(cells[from]));
        EXPECT_EQ(game.wait_for("pick", 2s)["by"], "click");
        click(centre(cells[to]));
        const json swap = game.wait_for("swap", 2s);
        EXPECT_EQ(swap["to"], to);
        EXPECT_EQ(swap["by"], "click");
    }
    const json solved = game.wait_for("solved", 2s);
    EXPECT_EQ(solved["moves"], swaps.size());

    click(centre(solved["again_button"]));
    EXPECT_EQ(game.wait_for("again", 2s)["by"], "click");
    EXPECT_EQ(game.wait_for("start", 2s)["round"], 2);

    xdotool({"key", "Escape"});
    EXPECT_EQ(game.wait_for("quit", 2s)["by"], "escape");
    EXPECT_EQ(game.wait_exit(5s), 0);
}

} // namespace
