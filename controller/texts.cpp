/*
 * Maps string numbers to English source texts and reads them through Qt's translators in one
 * context. It keeps at most one Japanese translator installed, chosen from a given language name
 * or from the system's first UI language.
 */
#include "texts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <array>
#include <memory>
#include <utility>

namespace quiltra {
namespace {

// English, the source language; translations/quiltra_ja.ts holds the Japanese. The spelling of
// some entries is the product's own and kept as it is.
constexpr std::array<std::pair<int, const char*>, 12> kStringTable{{
    {kIdsCameraError, QT_TRANSLATE_NOOP("Quiltra", "Camera Error!")},
    {kIdsReady, QT_TRANSLATE_NOOP("Quiltra", "Ready.")},
    {kIdsStart, QT_TRANSLATE_NOOP("Quiltra", "&Start")},
    {kIdsStop, QT_TRANSLATE_NOOP("Quiltra", "&Stop")},
    {kIdsNoCamera,
     QT_TRANSLATE_NOOP("Quiltra", "This software requires camera.  Please connect Web "
                                  "camera or Zytacam 3D USB Camera and restart.")},
    {kIdsNoGame,
     QT_TRANSLATE_NOOP("Quiltra", "Application not found. Please reinstall all software.")},
    {kIdsSplashTitle, QT_TRANSLATE_NOOP("Quiltra", "Quiltra Game")},
    {kIdsSplashTagLine, QT_TRANSLATE_NOOP("Quiltra", "Easy to play!...New puzzle game is here.")},
    {kIdsSplashCredit,
     QT_TRANSLATE_NOOP("Quiltra", "Touchless interface by Brivane - www.brivane.example")},
    {kIdsSplashProgress, QT_TRANSLATE_NOOP("Quiltra", "Loading... Please wait...")},
    {kIdsSplashAdvice,
     QT_TRANSLATE_NOOP("Quiltra", "It is recommended to use Zytacam 3D USB Camera.")},
    {kIdsNoSampleImage, QT_TRANSLATE_NOOP("Quiltra", "No image file discovered for puzzle.  Please "
                                                     "re-installl software.")},
}};

// A function-local static owns the translator, so it outlives its installation; at most one is
// held at a time.
std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QString text(const char* source) {
    return QCoreApplication::translate(kTextContext, source);
}

QString load_string(int id) {
    // Scans the table in order; text() translates the match, so the result follows whichever
    // translator is installed when it is called.
    for (const auto& [number, source] : kStringTable)
        if (number == id) return text(source);
    return {};
}

bool install_translation(QCoreApplication& app, const QString& language) {
    // The previous translator is removed first, so a second call switches the language instead of
    // stacking translations.
    if (installed()) {
        QCoreApplication::removeTranslator(installed().get());
        installed().reset();
    }
    // Any other name, such as en_US, keeps the English source texts, because the old translator is
    // already gone at this point.
    if (!language.startsWith(QLatin1String("ja"))) return false;
    auto translator = std::make_unique<QTranslator>();
    // A failed load returns false and leaves no translator installed.
    if (!translator->load(QStringLiteral(":/i18n/quiltra_ja.qm"))) return false;
    installed() = std::move(translator);
    app.installTranslator(installed().get());
    return true;
}

bool install_translation(QCoreApplication& app) {
    // When there are no UI languages the name is empty, which falls back to English.
    const QStringList languages = QLocale::system().uiLanguages();
    return install_translation(app, languages.isEmpty() ? QString() : languages.first());
}

} // namespace quiltra
