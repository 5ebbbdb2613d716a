// The program's texts: the string table by number, the dialog texts, and the translation that
// matches the user's language (English is the source, Japanese comes from translations/).
#pragma once

#include <QString>

class QCoreApplication;

namespace quiltra {

// String table numbers.
enum StringId {
    kIdsCameraError = 130,    // a webcam stopped delivering
    kIdsReady = 131,          // status text when ready
    kIdsStart = 132,          // Start/Stop button, while idle
    kIdsStop = 133,           // Start/Stop button, while controlling
    kIdsNoCamera = 134,       // neither camera mode could be set up
    kIdsNoGame = 135,         // the game cannot be started
    kIdsSplashTitle = 136,    // loading splash lines
    kIdsSplashTagLine = 137,  //
    kIdsSplashCredit = 138,   //
    kIdsSplashProgress = 139, //
    kIdsSplashAdvice = 140,   //
    kIdsNoSampleImage = 141,  // no picture for the game
};

// The text of a string table entry in the installed language; empty for an unknown number.
QString load_string(int id);

// The translation context of every text of the program.
inline constexpr const char* kTextContext = "Quiltra";
QString text(const char* source);

// Caption of message boxes: the program file's name.
inline constexpr const char* kMessageCaption = "Quiltra";

// Installs the Japanese translation when the user's languages put Japanese first; returns
// whether it did. Texts are read through the installed translators from then on.
bool install_translation(QCoreApplication& app);
// The same for a given language name ("ja", "en_US"): for tests and screenshots.
bool install_translation(QCoreApplication& app, const QString& language);

} // namespace quiltra
