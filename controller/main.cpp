// Quiltra: moves the system cursor after the player's hand, seen by the depth camera or a
// webcam, so that the puzzle game can be played without touching anything.
#include "pallio_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quiltra"));
    quiltra::CPallioApp the_app;
    return the_app.run(app);
}
