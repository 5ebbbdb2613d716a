// The texts in both languages: every string table entry and dialog text has its Japanese form,
// and the language follows the user's.
#include "texts.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace quiltra {
namespace {

// Pairs a string id with its expected English and Japanese forms.
struct Entry {
    int id;
    const char* english;
    const char* japanese;
};

// kIdsSplashCredit is kept out of the table: its wording is only checked for being present and for
// changing with the language.
const Entry kTable[] = {
    {kIdsCameraError, "Camera Error!", "カメラ\u3000エラー!"},
    {kIdsReady, "Ready.", "準備ができました。"},
    {kIdsStart, "&Start", "開始(&S)"},
    {kIdsStop, "&Stop", "停止(&S)"},
    {kIdsNoCamera,
     "This software requires camera.  Please connect Web camera or Zytacam 3D USB Camera and "
     "restart.",
     "本ソフトウェアを実行するには、カメラが必要です。接続を確認してください。"},
    {kIdsNoGame, "Application not found. Please reinstall all software.",
     "実行に必要なファイルが見つかりません。プログラムを再インストールしてください。"},
    {kIdsSplashTitle, "Quiltra Game", "Quiltraゲーム"},
    {kIdsSplashTagLine, "Easy to play!...New puzzle game is here.",
     "誰でも遊べる...新感覚パズルゲーム"},
    {kIdsSplashProgress, "Loading... Please wait...", "準備しています...しばらくお待ちください..."},
    {kIdsSplashAdvice, "It is recommended to use Zytacam 3D USB Camera.",
     "Zytacam 専用カメラを使えば、もっと楽しく遊べます。"},
    {kIdsNoSampleImage, "No image file discovered for puzzle.  Please re-installl software.",
     "パズル用の画像ファイルが見つかりません。プログラムを再インストールしてください。"},
};

class Texts : public ::testing::Test {
protected:
    // Restores English after each test, so later tests see English texts whichever language a test
    // installed.
    ~Texts() override { install_translation(*qApp, QStringLiteral("en")); }
};

TEST_F(Texts, StringTableInEnglishAndJapanese) {
    // The test requires install_translation to return false for a British English locale, with
    // English texts in effect afterwards.
    ASSERT_FALSE(install_translation(*qApp, QStringLiteral("en_GB")));
    for (const Entry& e : kTable)
        EXPECT_EQ(load_string(e.id), QString::fromUtf8(e.english)) << e.id;
    const QString credit = load_string(kIdsSplashCredit); // our own wording
    EXPECT_FALSE(credit.isEmpty());
    // An unknown id yields an empty string, not an error.
    EXPECT_TRUE(load_string(999).isEmpty());

    // A hyphenated locale name must be accepted.
    ASSERT_TRUE(install_translation(*qApp, QStringLiteral("ja-JP")));
    for (const Entry& e : kTable)
        EXPECT_EQ(load_string(e.id), QString::fromUtf8(e.japanese)) << e.id;
    // The Japanese credit only has to differ from the English one; its exact wording is not
    // pinned.
    EXPECT_NE(load_string(kIdsSplashCredit), credit);
}

TEST_F(Texts, DialogTextsInJapanese) {
    // A bare language code is also accepted.
    ASSERT_TRUE(install_translation(*qApp, QStringLiteral("ja")));
    // Keys are the dialog's English source texts exactly as they are written in the dialog.
    const std::pair<const char*, const char*> dialog[] = {
        {"Quiltra Game", "Quiltraゲーム"},
        {"E&xit", "終了(&x)"},
        {"Depth Map", "深度画像表示"},
        {"Range:", "操作距離:"},
        {"Zoom:", "ズーム設定:"},
        {"Puzzle Image:", "パズル画像:"},
        {"Plwase wait...", "カメラを起動しています。\nお待ちください。"},
    };
    // text() looks up by the English source text.
    for (const auto& [english, japanese] : dialog)
        EXPECT_EQ(text(english), QString::fromUtf8(japanese)) << english;
}

} // namespace
} // namespace quiltra
