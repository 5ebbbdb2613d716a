#include "pallio_app.h"

#include "cursor_device.h"
#include "pallio_dlg.h"
#include "select_dlg.h"
#include "texts.h"
#include "video_io.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <clocale>
#include <fstream>
#include <system_error>
#include <zyta/diagnostics.h>
#include <zyta/dynamic_library.h>

namespace quiltra {
namespace fs = std::filesystem;

QString shortcut_name() {
    return QString::fromUtf8("Quiltraゲーム");
}

bool wants_shortcut(const QStringList& arguments) {
    static const QRegularExpression separators(QStringLiteral("[/ \\t]"));
    for (const QString& argument : arguments)
        for (const QString& token : argument.split(separators, Qt::SkipEmptyParts))
            if (token.startsWith(QLatin1Char('i'), Qt::CaseInsensitive)) return true;
    return false;
}

namespace {

// A value of a desktop entry's string type: backslash and control characters escaped.
QString entry_string(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// One argument of an Exec key, quoted so that no character of the path changes the command:
// inside the quotes ", `, $ and \ are escaped, % is doubled (field codes), and then the value is
// escaped again as a string.
QString exec_argument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return entry_string(quoted);
}

} // namespace

bool create_desktop_shortcut(const fs::path& desktop, const fs::path& program, const QString& name,
                             const fs::path& icon) {
    const QString program_text = QString::fromStdString(program.string());
    // A line break cannot be part of a command line in a desktop entry.
    if (program_text.contains(QLatin1Char('\n')) || program_text.contains(QLatin1Char('\r')))
        return false;
    const fs::path file = desktop / (name + QStringLiteral(".desktop")).toStdString();
    std::ofstream out(file, std::ios::trunc);
    if (!out) return false;
    const QString entry =
        QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=%1\nComment=%1\n"
                       "Exec=%2\nPath=%3\nIcon=%4\nTerminal=false\n")
            .arg(entry_string(name), exec_argument(program_text),
                 entry_string(QString::fromStdString(program.parent_path().string())),
                 entry_string(QString::fromStdString(icon.string())));
    out << entry.toStdString();
    out.close();
    if (!out) return false;
    std::error_code ec; // desktops start only entries marked executable
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    return !ec;
}

namespace {

// Message boxes of the libraries, from whichever thread reports: shown on the GUI thread.
void show_library_message(const char* caption, const char* text, void*) {
    const QString c = QString::fromUtf8(caption);
    const QString t = QString::fromUtf8(text);
    auto show = [c, t] { QMessageBox::warning(nullptr, c, t); };
    if (QThread::currentThread() == qApp->thread())
        show();
    else
        QTimer::singleShot(0, qApp, show);
}

} // namespace

int CPallioApp::run(QApplication& app) {
    std::setlocale(LC_ALL, ""); // the user's locale (numbers in files are read without it)
    install_translation(app);
    zyta::platform::set_message_box_handler(&show_library_message, nullptr);

    const fs::path program_dir = zyta::platform::program_dir();
    if (wants_shortcut(app.arguments().mid(1))) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!desktop.isEmpty())
            create_desktop_shortcut(desktop.toStdString(), program_dir / "Quiltra", shortcut_name(),
                                    program_dir / "image" / "quiltra.png");
    }

    const CGlobal settings = CGlobal::for_this_program();
    auto cursor = make_system_cursor();
    auto video = make_system_video_io();
    auto games = make_system_game_host();
    ControllerEnvironment env;
    env.program_dir = program_dir;
    env.cursor = cursor.get();
    env.video = video.get();
    env.games = games.get();
    env.choose_camera = [](const QStringList& names) -> std::optional<int> {
        CSelectDlg select(names);
        if (select.exec() != QDialog::Accepted) return std::nullopt;
        return select.selected_index();
    };
    {
        // However the dialog ends (Exit, the window closed, OK), the program ends with it.
        CPallioDlg dialog(std::move(env), settings);
        dialog.initialize();
        dialog.exec();
    }
    zyta::platform::set_message_box_handler(nullptr, nullptr);
    return 0;
}

} // namespace quiltra
