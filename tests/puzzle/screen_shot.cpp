// puzzle_screen_shot [--on-newline] FILE.png: saves the whole X screen (the root window) as a
// PNG, for the game's tests and its documentation pictures. Needs DISPLAY.
// Starting up takes a good part of a second; with --on-newline the program starts, then
// grabs the moment a line (or end of input) arrives on standard input, so that a caller can
// catch a moment as short as a filling ring.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool on_newline = argc == 3 && std::strcmp(argv[1], "--on-newline") == 0;
    if (argc != 2 && !on_newline) {
        std::fprintf(stderr, "usage: puzzle_screen_shot [--on-newline] FILE.png\n");
        return 2;
    }
    const char* file = argv[argc - 1];
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 1;
    if (on_newline) {
        for (int c = std::getchar(); c != '\n' && c != EOF;) c = std::getchar();
    }
    if (!screen->grabWindow(0).save(QString::fromLocal8Bit(file))) {
        std::fprintf(stderr, "puzzle_screen_shot: cannot grab the screen into %s\n", file);
        return 1;
    }
    return 0;
}
