#include "puzzle/translation.h"

#include <QCoreApplication>

namespace puzzle {

bool install_translation(QTranslator& translator, const QLocale& locale) {
    // The .qm files are compiled into the program under :/i18n (puzzle_ja.qm, ...).
    if (!translator.load(locale, "puzzle", "_", ":/i18n")) return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace puzzle
