// The picture puzzle game: see docs/puzzle.md, or run puzzle --help.

#include "puzzle/options.h"
#include "puzzle/picture.h"
#include "puzzle/puzzle_window.h"
#include "puzzle/translation.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

QStringList arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// --help and the command line's errors need no display: a plain application object (for the
// translation) prints them.
int print_and_exit(int argc, char** argv, const QString& text, int status) {
    QCoreApplication app(argc, argv);
    QTranslator translator;
    puzzle::install_translation(translator);
    std::fprintf(status == 0 ? stdout : stderr, "%s\n", qPrintable(text));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const puzzle::ParsedOptions parsed = puzzle::parse_options(arguments_of(argc, argv));
    if (parsed.error != puzzle::ParsedOptions::Error::None) {
        return print_and_exit(argc, argv, puzzle::error_text(parsed), 2);
    }
    const puzzle::Options& options = parsed.options;
    if (options.help) return print_and_exit(argc, argv, puzzle::help_text(), 0);

    std::ofstream events;
    if (!options.events_path.isEmpty()) {
        events.open(options.events_path.toLocal8Bit().toStdString(), std::ios::app);
        if (!events) {
            return print_and_exit(argc, argv, puzzle::events_error_text(options.events_path), 2);
        }
    }

    QApplication app(argc, argv);
    QTranslator translator;
    puzzle::install_translation(translator);

    puzzle::PuzzleWindow::Setup setup;
    setup.tiles = options.tiles.value_or(puzzle::tiles_setting());
    setup.seed = options.seed.value_or((std::uint64_t{std::random_device{}()} << 32) |
                                       std::random_device{}());
    // Beside the program, wherever it was started from.
    setup.picture = puzzle::load_picture(
        QDir(QCoreApplication::applicationDirPath()).filePath("image/main.jpg"));
    setup.events = events.is_open() ? &events : nullptr;

    puzzle::PuzzleWindow window(std::move(setup));
    // Fill the screen even where no window manager maximises the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.setGeometry(screen->availableGeometry());
    }
    window.showMaximized();
    return QApplication::exec();
}
