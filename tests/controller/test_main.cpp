// The controller's tests run on Qt's offscreen platform unless told otherwise, with settings,
// data and runtime folders of their own.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

QtMessageHandler default_handler = nullptr;

// The offscreen platform has no stacking and no window shapes; its notes about that are noise.
void quiet_platform_notes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    if (default_handler != nullptr) default_handler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("quiltra-tests-" + std::to_string(getpid()));
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    for (const char* name : {"config", "data"}) fs::create_directories(home / name);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    default_handler = qInstallMessageHandler(quiet_platform_notes);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
