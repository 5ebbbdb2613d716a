// The command line, the Tiles setting, and the texts in Japanese.

#include "puzzle/options.h"
#include "puzzle/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace puzzle {
namespace {

using Error = ParsedOptions::Error;

// Puts a program name first, as on a real command line, so the tests list only the options.
ParsedOptions parse(QStringList arguments) {
    arguments.prepend("puzzle");
    return parse_options(arguments);
}

struct BadCase {
    QStringList arguments;
    Error error;
};

TEST(Options, ReadsEachOptionInEitherForm) {
    // Mixes the separate-value and = forms; the seed is the largest unsigned 64-bit value.
    const ParsedOptions all =
        parse({"--tiles", "4", "--seed=18446744073709551615", "--events", "/tmp/e.jsonl"});
    ASSERT_EQ(all.error, Error::None);
    EXPECT_EQ(all.options.tiles, 4);
    EXPECT_EQ(all.options.seed, 18446744073709551615ULL);
    EXPECT_EQ(all.options.events_path, "/tmp/e.jsonl");
    EXPECT_FALSE(all.options.help);

    // With no arguments, tiles and seed stay unset, while --seed 0 below yields a set seed of 0,
    // so 0 is not read as absent.
    const ParsedOptions none = parse({});
    EXPECT_EQ(none.error, Error::None);
    EXPECT_FALSE(none.options.tiles);
    EXPECT_FALSE(none.options.seed);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_EQ(parse({"--seed", "0"}).options.seed, 0U);
}

TEST(Options, RefusesWhatItCannotUseWithAClearMessage) {
    // Tiles of 1, 9 or a word are refused. The seed takes only plain decimal digits within 64
    // bits, so a sign, a hex prefix, a leading space and one past the maximum all fail. A missing
    // value or unknown option is a parser error, and a loose argument is Unexpected.
    const BadCase cases[] = {
        {{"--tiles", "1"}, Error::BadTiles},
        {{"--tiles", "9"}, Error::BadTiles},
        {{"--tiles", "three"}, Error::BadTiles},
        {{"--seed", "-1"}, Error::BadSeed},
        {{"--seed", "0x10"}, Error::BadSeed},
        {{"--seed", " 5"}, Error::BadSeed},
        {{"--seed", "18446744073709551616"}, Error::BadSeed},
        {{"--events="}, Error::EmptyEvents},
        {{"--seed"}, Error::Parser},
        {{"--level", "2"}, Error::Parser},
        {{"picture.jpg"}, Error::Unexpected},
    };
    for (const BadCase& c : cases) {
        const ParsedOptions parsed = parse(c.arguments);
        EXPECT_EQ(parsed.error, c.error) << c.arguments.join(' ').toStdString();
        // Every message starts with the program name and ends with the --help hint; the tiles
        // message also quotes the refused value.
        const QString text = error_text(parsed);
        EXPECT_TRUE(text.startsWith("puzzle: ")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("Try 'puzzle --help'.")) << text.toStdString();
    }
    EXPECT_TRUE(error_text(parse({"--tiles", "9"})).contains("'9'"));
}

TEST(Options, TilesSettingIsUsedWhenValid) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Points user-scope INI settings at the temporary folder, so the Brivane/puzzle.ini written
    // below is the file tiles_setting reads.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    const auto write = [&](const char* value) {
        QDir(config.path()).mkpath("Brivane");
        QFile file(config.filePath("Brivane/puzzle.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[General]\nTiles=") + value + "\n");
    };
    EXPECT_EQ(tiles_setting(), 3) << "no file";
    // Values of different lengths, so that QSettings sees each file as changed.
    write("5");
    EXPECT_EQ(tiles_setting(), 5);
    // 12 lies outside the accepted tiles and abc is no number; both fall back to 3, as a missing
    // file does.
    write("12");
    EXPECT_EQ(tiles_setting(), 3);
    write("abc");
    EXPECT_EQ(tiles_setting(), 3);
}

TEST(Translation, JapaneseTextsComeFromTheCompiledTranslation) {
    QTranslator translator;
    ASSERT_TRUE(install_translation(translator, QLocale(QLocale::Japanese, QLocale::Japan)));
    EXPECT_TRUE(help_text().startsWith(QString::fromUtf8("使い方: puzzle")));
    EXPECT_TRUE(error_text(parse({"--tiles", "9"})).contains(QString::fromUtf8("2 から 8")));
    // With the translator removed, the texts are the English source again.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(help_text().startsWith("Usage: puzzle"));

    QTranslator english;
    EXPECT_FALSE(install_translation(english, QLocale(QLocale::English, QLocale::UnitedStates)))
        << "English is the source text";
}

} // namespace
} // namespace puzzle
