#pragma once
// The game's command line and its one setting.
//
//   puzzle [--tiles N] [--seed N] [--events FILE] [--help]
//
// Parsing needs no application object, so that --help and argument errors work without a
// display; the texts are translated once the application (and its translator) exists.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace puzzle {

struct Options {
    std::optional<int> tiles; // tiles per side
    std::optional<std::uint64_t> seed;
    QString events_path;
    bool help = false;
};

struct ParsedOptions {
    enum class Error { None, Parser, BadTiles, BadSeed, EmptyEvents, Unexpected };
    Options options;
    Error error = Error::None;
    QString detail; // the parser's message or the offending text
};

// arguments[0] is the program.
ParsedOptions parse_options(const QStringList& arguments);

// Translated texts for the terminal.
QString help_text();
QString error_text(const ParsedOptions& parsed);
// The event file cannot be opened for appending.
QString events_error_text(const QString& path);

// Tiles per side from the setting "Tiles" in $XDG_CONFIG_HOME/Brivane/puzzle.ini (the
// operator's choice for games started without --tiles), else 3. A value outside 2..8 is
// reported on standard error and ignored.
int tiles_setting();

} // namespace puzzle
