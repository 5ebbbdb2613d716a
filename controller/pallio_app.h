// CPallioApp, the application: the command line (which may ask for a desktop shortcut), the
// language, the settings object, and the main dialog run modally until it ends the program.
#pragma once

#include "global.h"

#include <QString>
#include <QStringList>
#include <filesystem>

class QApplication;

namespace quiltra {

// The name of the desktop shortcut (and its description).
QString shortcut_name();

// True when a token of the command line (split at '/', spaces and tabs) begins with 'i' or 'I':
// "/install" and "/I" ask for the shortcut, "-install" does not.
bool wants_shortcut(const QStringList& arguments);

// Writes the desktop entry "<desktop>/<name>.desktop" that starts `program` in its own folder;
// false when it cannot be written (the caller says nothing: a missing shortcut is harmless).
bool create_desktop_shortcut(const std::filesystem::path& desktop,
                             const std::filesystem::path& program, const QString& name,
                             const std::filesystem::path& icon);

class CPallioApp {
public:
    // Runs the program: returns the process's exit code.
    int run(QApplication& app);
};

} // namespace quiltra
