// The application's command line and the desktop shortcut it writes.
#include "pallio_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace quiltra {
namespace {
namespace fs = std::filesystem;

// One case: the arguments handed to wants_shortcut and the answer it must give.
struct CommandLine {
    QStringList arguments;
    bool shortcut;
};
// Lets gtest print a case as its quoted, space-joined arguments.
void PrintTo(const CommandLine& c, std::ostream* os) {
    *os << '"' << c.arguments.join(' ').toStdString() << '"';
}
class ShortcutCommandLine : public ::testing::TestWithParam<CommandLine> {};

TEST_P(ShortcutCommandLine, AnyTokenBeginningWithIAsksForIt) {
    EXPECT_EQ(wants_shortcut(GetParam().arguments), GetParam().shortcut)
        << GetParam().arguments.join(' ').toStdString();
}

// The cases expect letter case to be ignored, and a token to start after '/' or whitespace, as in
// "x/iconify" and the tab case, but not after '-'.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ShortcutCommandLine,
    ::testing::Values(CommandLine{{"/install"}, true}, CommandLine{{"-install"}, false},
                      CommandLine{{"/I"}, true}, CommandLine{{}, false},
                      CommandLine{{"x/iconify"}, true}, CommandLine{{"run", "Install"}, true},
                      CommandLine{{"a\tinst b"}, true}, CommandLine{{"/x", "/y"}, false}));

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DesktopShortcut, StartsTheProgramInItsFolderWhateverItsPathHolds) {
    // The process id keeps concurrent runs of the test in separate folders.
    const fs::path desktop =
        fs::temp_directory_path() / ("quiltra-desk-" + std::to_string(getpid()));
    fs::create_directories(desktop);
    // A folder name with characters a shell or the entry's field codes would act on.
    const fs::path program = desktop / "my $HOME \"games\" 100%" / "Quiltra";
    ASSERT_TRUE(create_desktop_shortcut(desktop, program, shortcut_name(), desktop / "q.png"));
    // The entry's file name is the shortcut name plus .desktop.
    const fs::path file = desktop / "Quiltraゲーム.desktop";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
    const std::string entry = read(file);
    EXPECT_NE(entry.find("Name=Quiltraゲーム\n"), std::string::npos);
    EXPECT_NE(entry.find("Comment=Quiltraゲーム\n"), std::string::npos);
    // In Exec the quoted path has $ and " escaped by a backslash, each backslash then doubled by
    // the entry's string escaping, and % doubled so it is not read as a field code; Path holds the
    // folder unescaped.
    EXPECT_NE(entry.find("Exec=\"" + desktop.string() +
                         "/my \\\\$HOME \\\\\"games\\\\\" 100%%/Quiltra\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("Path=" + desktop.string() + "/my $HOME \"games\" 100%\n"),
              std::string::npos);
    // desktop-file-validate runs only when it is installed.
    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
        const std::string check = "desktop-file-validate '" + file.string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
    // A line break cannot be in a command: nothing is written for such a path.
    EXPECT_FALSE(create_desktop_shortcut(desktop, desktop / "a\nb" / "Quiltra", QStringLiteral("x"),
                                         desktop / "q.png"));
    // A desktop folder that does not exist also makes it return false.
    EXPECT_FALSE(create_desktop_shortcut(desktop / "missing", program, shortcut_name(), {}));
    // Reached only if no ASSERT above failed, so a failure leaves the folder behind.
    fs::remove_all(desktop);
}

} // namespace
} // namespace quiltra
