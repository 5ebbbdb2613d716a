/*
 * Writes game events as JSON lines. Each public method builds one object that starts with "event"
 * and "t_ms", adds its own fields, and passes the serialised line to write, which appends a
 * newline and flushes. Game values such as moves and the tile in a cell are read when the method
 * is called, so each call must follow the game change it records. When no stream was given, lines
 * are built and then dropped.
 */
#include "puzzle/event_log.h"

#include <nlohmann/json.hpp>

namespace puzzle {

namespace {

// Keys stay in the order written: "event" and "t_ms" first, for people reading the file.
using json = nlohmann::ordered_json;

json to_json(const ScreenRect& r) {
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

json event(std::string_view name, std::int64_t t_ms) {
    return {{"event", name}, {"t_ms", t_ms}};
}

void add_layout(json& line, const ScreenLayout& layout) {
    line["window"] = to_json(layout.window);
    line["board"] = to_json(layout.board);
    json cells = json::array();
    // Cells are written in the same row-by-row order as the layout vector.
    for (const ScreenRect& cell : layout.cells) cells.push_back(to_json(cell));
    line["cells"] = std::move(cells);
}

} // namespace

void EventLog::write(const std::string& line) {
    if (out_ == nullptr) return;
    *out_ << line << '\n';
    // Flushing after every line lets a reader following the file see each event immediately.
    out_->flush();
    // Once good_ becomes false it is never set back to true.
    if (!*out_) good_ = false;
}

void EventLog::start(std::int64_t t_ms, const PuzzleGame& game, const PictureSource& picture,
                     const ScreenLayout& layout) {
    json line = event("start", t_ms);
    line["round"] = game.round();
    // A string: a 64-bit seed does not survive JSON readers that hold numbers as doubles.
    line["seed"] = std::to_string(game.seed());
    line["rows"] = game.board().rows();
    line["cols"] = game.board().cols();
    // This is the shuffled order at the start of the round, with one tile number per cell.
    line["layout"] = std::vector<int>(game.board().layout().begin(), game.board().layout().end());
    line["picture"] = picture.builtin ? "builtin" : "image/main.jpg";
    // picture_problem appears only when the built-in picture was used.
    if (picture.builtin) line["picture_problem"] = picture.problem;
    add_layout(line, layout);
    write(line.dump());
}

void EventLog::layout(std::int64_t t_ms, const ScreenLayout& layout) {
    json line = event("layout", t_ms);
    add_layout(line, layout);
    write(line.dump());
}

void EventLog::step(std::int64_t t_ms, const PuzzleGame& game, const GameStep& step,
                    std::string_view by) {
    json line;
    switch (step.kind) {
    // A step that changed nothing produces no line.
    case GameStep::Kind::None:
        return;
    case GameStep::Kind::Pick:
        line = event("pick", t_ms);
        line["cell"] = step.cell;
        // This is the tile lying in the picked cell at the time of the call.
        line["tile"] = game.board().tile_at(step.cell);
        break;
    case GameStep::Kind::Drop:
        line = event("drop", t_ms);
        line["cell"] = step.cell;
        break;
    case GameStep::Kind::Swap:
        line = event("swap", t_ms);
        // "from" is the cell that was held first and "to" is the cell activated second. "moves"
        // already counts this swap when the call follows activate.
        line["from"] = step.other;
        line["to"] = step.cell;
        line["moves"] = game.moves();
        break;
    }
    line["by"] = by;
    write(line.dump());
}

void EventLog::solved(std::int64_t t_ms, const PuzzleGame& game, const ScreenRect& again_button,
                      const ScreenRect& quit_button) {
    json line = event("solved", t_ms);
    // elapsed_ms stops counting at the moment the board was solved, so this is the time taken to
    // solve.
    line["time_ms"] = game.elapsed_ms(t_ms);
    line["moves"] = game.moves();
    line["again_button"] = to_json(again_button);
    line["quit_button"] = to_json(quit_button);
    write(line.dump());
}

void EventLog::again(std::int64_t t_ms, std::string_view by) {
    json line = event("again", t_ms);
    line["by"] = by;
    write(line.dump());
}

void EventLog::quit(std::int64_t t_ms, std::string_view by) {
    json line = event("quit", t_ms);
    line["by"] = by;
    write(line.dump());
}

} // namespace puzzle
