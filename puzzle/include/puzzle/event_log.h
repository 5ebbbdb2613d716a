#pragma once
// The game's event file: one JSON object per line, appended and flushed as each event
// happens, so that a test or a kiosk operator can follow a running game. Every line has
// "event" and "t_ms" (milliseconds since the program started); docs/puzzle.md lists the rest.
// Rectangles are screen pixels: {"x", "y", "width", "height"}.

#include "puzzle/game.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace puzzle {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where things are on the screen when a round starts or the window changes.
struct ScreenLayout {
    ScreenRect window;             // the window's inside
    ScreenRect board;              // the picture's area
    std::vector<ScreenRect> cells; // row by row
};

// Where the picture came from: "image/main.jpg", or the built-in one with the reason.
struct PictureSource {
    bool builtin = false;
    std::string problem; // "missing" or "unreadable" when built-in
};

class EventLog {
public:
    // Writes to `out` (not owned; may be null: nothing is written).
    explicit EventLog(std::ostream* out) : out_(out) {}

    void start(std::int64_t t_ms, const PuzzleGame& game, const PictureSource& picture,
               const ScreenLayout& layout);
    void layout(std::int64_t t_ms, const ScreenLayout& layout);
    void step(std::int64_t t_ms, const PuzzleGame& game, const GameStep& step, std::string_view by);
    void solved(std::int64_t t_ms, const PuzzleGame& game, const ScreenRect& again_button,
                const ScreenRect& quit_button);
    void again(std::int64_t t_ms, std::string_view by);
    void quit(std::int64_t t_ms, std::string_view by);

    // False once a line could not be written.
    bool good() const { return good_; }

private:
    void write(const std::string& line);

    std::ostream* out_;
    bool good_ = true;
};

} // namespace puzzle
