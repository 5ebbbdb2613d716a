#pragma once
// The game's texts in the user's language: English (the source texts) or Japanese.

#include <QLocale>
#include <QTranslator>

namespace puzzle {

// Loads the translation for `locale` from the program's resources into `translator` and
// installs it in the running application; false (English texts) when there is none.
bool install_translation(QTranslator& translator, const QLocale& locale = QLocale());

} // namespace puzzle
