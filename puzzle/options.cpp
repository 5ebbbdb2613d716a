/*
 * Turns the command line into Options, or into a single error code with the offending text, and
 * makes the terminal texts from that result. parse_options stops at the first problem, checking in
 * this order: the parser's own failure, a stray positional argument, --tiles, --seed and --events.
 * --help is recorded before the positional check, but main looks at the error first, so any error
 * still wins over it. The texts go through OptionTexts::tr, so they are only translated once the
 * caller has an application with a translator installed. tiles_setting applies the same range
 * check as --tiles to the user's INI setting.
 */
#include "puzzle/options.h"

#include "puzzle/board.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

namespace puzzle {

namespace {

// Tiles per side when the setting is absent or rejected.
constexpr int kDefaultTiles = 3;

// The context of the texts below in the translations.
class OptionTexts {
    // Gives tr() the context puzzle::OptionTexts for these free functions, which belong to no
    // QObject; the translation files must use that same context name.
    Q_DECLARE_TR_FUNCTIONS(puzzle::OptionTexts)
};

// Accepts only text that toInt reads as a whole number from Board::kMinSide to Board::kMaxSide
// inclusive. For example "abc" fails the conversion and "99" fails the range, and both give
// nullopt, so callers report the original text.
std::optional<int> parse_tiles(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < Board::kMinSide || n > Board::kMaxSide) return std::nullopt;
    return n;
}

} // namespace

ParsedOptions parse_options(const QStringList& arguments) {
    ParsedOptions parsed;
    const QCommandLineOption help_option(QStringList{"h", "help"});
    const QCommandLineOption tiles_option("tiles", {}, "N");
    const QCommandLineOption seed_option("seed", {}, "N");
    const QCommandLineOption events_option("events", {}, "FILE");
    QCommandLineParser parser;
    parser.addOptions({help_option, tiles_option, seed_option, events_option});
    // parse() rather than process(): it neither prints nor exits, so unknown options or missing
    // values come back as errorText for error_text to word.
    if (!parser.parse(arguments)) {
        parsed.error = ParsedOptions::Error::Parser;
        parsed.detail = parser.errorText();
        return parsed;
    }
    Options& o = parsed.options;
    o.help = parser.isSet(help_option);
    // Any positional argument is an error, and only the first one is reported.
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = ParsedOptions::Error::Unexpected;
        parsed.detail = parser.positionalArguments().first();
        return parsed;
    }
    if (parser.isSet(tiles_option)) {
        o.tiles = parse_tiles(parser.value(tiles_option));
        if (!o.tiles) {
            parsed.error = ParsedOptions::Error::BadTiles;
            parsed.detail = parser.value(tiles_option);
            return parsed;
        }
    }
    if (parser.isSet(seed_option)) {
        // toULongLong takes "0x1F" and " 12" too; a seed is plain decimal digits.
        const QString text = parser.value(seed_option);
        // Empty text or any character outside 0-9 fails here, before conversion, so toULongLong
        // can then fail only on overflow. For example 18446744073709551616, one past the largest
        // value, leaves ok false and gives BadSeed.
        bool ok = !text.isEmpty();
        for (const QChar c : text) ok = ok && c >= u'0' && c <= u'9';
        const qulonglong seed = ok ? text.toULongLong(&ok, 10) : 0;
        if (!ok) {
            parsed.error = ParsedOptions::Error::BadSeed;
            parsed.detail = text;
            return parsed;
        }
        o.seed = seed;
    }
    // An explicit empty value (--events=) is an error, while leaving the option out keeps
    // events_path empty, which main reads as "no event file".
    if (parser.isSet(events_option)) {
        o.events_path = parser.value(events_option);
        if (o.events_path.isEmpty()) {
            parsed.error = ParsedOptions::Error::EmptyEvents;
            return parsed;
        }
    }
    return parsed;
}

QString help_text() {
    return OptionTexts::tr(
        "Usage: puzzle [options]\n"
        "A picture puzzle played with the cursor alone: rest the cursor on a tile to pick "
        "it up, then on another tile to swap the two (a mouse click does the same at "
        "once). Escape quits.\n"
        "The picture is image/main.jpg in the program's folder; without it the game "
        "plays a built-in picture.\n"
        "\n"
        "Options:\n"
        "  --tiles N      tiles per side, 2 to 8 (default: the setting Tiles in\n"
        "                 $XDG_CONFIG_HOME/Brivane/puzzle.ini, else 3)\n"
        "  --seed N       shuffle from this seed (0 to 18446744073709551615): the same\n"
        "                 seed deals the same tiles every time\n"
        "  --events FILE  append one JSON line per event to FILE (start with the tiles and\n"
        "                 the window's geometry, layout, pick, drop, swap, solved, again,\n"
        "                 quit)\n"
        "  -h, --help     show this help and exit");
}

// Parser errors are already worded by QCommandLineParser and are used as they are; the others are
// built around the offending text. None gives an empty string.
QString error_text(const ParsedOptions& parsed) {
    QString what;
    switch (parsed.error) {
    case ParsedOptions::Error::None:
        return {};
    case ParsedOptions::Error::Parser:
        what = parsed.detail;
        break;
    case ParsedOptions::Error::BadTiles:
        what = OptionTexts::tr("--tiles takes a number from 2 to 8, not '%1'.").arg(parsed.detail);
        break;
    case ParsedOptions::Error::BadSeed:
        what =
            OptionTexts::tr("--seed takes a whole number from 0 to 18446744073709551615, not '%1'.")
                .arg(parsed.detail);
        break;
    case ParsedOptions::Error::EmptyEvents:
        what = OptionTexts::tr("--events needs a file name.");
        break;
    case ParsedOptions::Error::Unexpected:
        what = OptionTexts::tr("unexpected argument '%1'.").arg(parsed.detail);
        break;
    }
    // Every message gets the program prefix and a second line pointing to --help.
    return QStringLiteral("puzzle: ") + what + u'\n' + OptionTexts::tr("Try 'puzzle --help'.");
}

QString events_error_text(const QString& path) {
    return OptionTexts::tr("puzzle: cannot write to %1.").arg(path);
}

int tiles_setting() {
    // IniFormat with UserScope makes QSettings look for puzzle.ini in the user's configuration
    // directory. A missing file or key gives an invalid QVariant.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Brivane", "puzzle");
    const QVariant value = settings.value("Tiles");
    if (!value.isValid()) return kDefaultTiles;
    // A present value that parse_tiles rejects, such as "12" or "three", is warned about on
    // standard error, naming the file, and the default is played.
    if (const auto tiles = parse_tiles(value.toString())) return *tiles;
    std::fprintf(stderr, "%s\n",
                 qPrintable(OptionTexts::tr(
                                "puzzle: the setting Tiles in %1 must be 2 to 8; playing with 3.")
                                .arg(settings.fileName())));
    return kDefaultTiles;
}

} // namespace puzzle
