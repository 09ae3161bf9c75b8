#include "HostApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FileScope.h"
#include "Host.h"
#include "ProcessService.h"
#include "ProductIdentity.h"
#include "QtDialogs.h"

namespace korvela::host {

namespace {

constexpr char USAGE[] =
    "Usage: korvela-finance [--help] [--version] [--paths]\n"
    "\n"
    "KORVELA Finance - 経費・売上・利益管理\n"
    "Starts the application window. It keeps its data in the configuration folder\n"
    "com.korvela.finance of the current user.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -v, --version  show the version and exit\n"
    "      --paths    show where the data, the report faces and Qt's translations are\n";

// A relaunch mark younger than this is one of a relaunch under way; the new copy waits this
// long for the old one to end.
constexpr int RELAUNCH_MARK_SECONDS = 60;
constexpr int RELAUNCH_WAIT_MS = 15000;

// The Qt platform plug-in aborts the process without a display; say so plainly instead.
bool hasDisplay() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

}  // namespace

bool installQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_ja", "qt_ja"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

int run(int argc, char** argv, const HostSetup& setup) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("%s %s\n", PRODUCT_NAME, PRODUCT_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--paths") == 0) {
            QCoreApplication app(argc, argv);  // for the executable's folder; no display
            const HostPaths paths = HostPaths::platformDefault();
            const auto found = [](const QString& path) {
                return QFileInfo::exists(path) ? "found" : "missing";
            };
            const QString faces =
                QDir(paths.resource).filePath(QStringLiteral("fonts/NotoSansCJKjp-Regular.otf"));
            const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
            std::printf(
                "config: %s\ndata: %s\nlog: %s\nresources: %s (report faces: %s)\n"
                "translations: %s (qtbase_ja: %s)\n",
                qPrintable(paths.config), qPrintable(paths.data), qPrintable(paths.log),
                qPrintable(paths.resource), found(faces), qPrintable(translations),
                found(QDir(translations).filePath(QStringLiteral("qtbase_ja.qm"))));
            return 0;
        }
    }
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "error while running KORVELA Finance: no display found (DISPLAY or "
                     "WAYLAND_DISPLAY is not set); start it from a desktop session\n");
        return 1;
    }
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(PRODUCT_NAME));
        QApplication::setApplicationDisplayName(QString::fromUtf8(PRODUCT_NAME));
        QApplication::setApplicationVersion(QString::fromUtf8(PRODUCT_VERSION));
        QApplication::setOrganizationName(QString::fromUtf8(PRODUCT_AUTHOR));
        QApplication::setDesktopFileName(QString::fromUtf8(APP_IDENTIFIER));
        // The executable carries its icon; the desktop entry names the installed one.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvela/icon.svg")));
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        installQtTranslations(app);

        HostOptions options;
        options.paths = HostPaths::platformDefault();

        // One running copy per configuration folder: a second one would open the live
        // database beside the first and could delete its journal on exit. Taken before the
        // database is opened; a lock left by a copy that died is taken over.
        QDir().mkpath(options.paths.config);
        QLockFile running(
            QDir(options.paths.config).filePath(QStringLiteral("korvela-finance.lock")));
        running.setStaleLockTime(0);  // a long session is not stale
        // A copy that relaunches itself (after a restore) leaves this mark first: the new
        // copy then waits for the old one to let go of the lock instead of refusing to start.
        const QString relaunchMark =
            QDir(options.paths.config).filePath(QStringLiteral("korvela-finance.relaunch"));
        const auto relaunched = [&] {
            const QFileInfo mark(relaunchMark);
            return mark.exists() &&
                   mark.lastModified().secsTo(QDateTime::currentDateTime()) < RELAUNCH_MARK_SECONDS;
        };
        if (!running.tryLock(0) && !(relaunched() && running.tryLock(RELAUNCH_WAIT_MS))) {
            std::fprintf(stderr, "KORVELA Finance is already running for %s\n",
                         qPrintable(options.paths.config));
            QMessageBox::warning(nullptr, QString::fromUtf8(PRODUCT_NAME),
                                 QStringLiteral("KORVELA Finance はすでに起動しています。\n"
                                                "開いているウィンドウをお使いください。"));
            return 1;
        }
        QFile::remove(relaunchMark);
        // An installation from before files were kept owner-only is tightened once more at
        // every start: the books, backups, receipts and pictures.
        restrictToOwner(options.paths.config, true);
        options.process = ProcessControl::system();
        options.process.restart = [relaunchMark, restart = options.process.restart] {
            QFile mark(relaunchMark);
            if (mark.open(QIODevice::WriteOnly)) mark.close();
            restart();
        };
        options.migrations = setup.migrations;
        options.rowJudge = setup.rowJudge;
        options.dialogs = std::make_shared<QtDialogs>();
        Host host(std::move(options));

        std::shared_ptr<void> content;  // outlives the window below
        QMainWindow window;
        window.setObjectName(QString::fromUtf8(WINDOW_LABEL));
        window.setWindowTitle(QString::fromUtf8(WINDOW_TITLE));
        // Within the screen's free area (a panel or a dock takes some): a window bigger than
        // it hides its foot, its main buttons and every notice.
        const QRect area = QGuiApplication::primaryScreen()
                               ? QGuiApplication::primaryScreen()->availableGeometry()
                               : QRect(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        // Room for the window manager's frame, which is only known once it is shown.
        constexpr int FRAME_ROOM = 40;
        window.setMinimumSize(std::min(WINDOW_MIN_WIDTH, area.width()),
                              std::min(WINDOW_MIN_HEIGHT, area.height() - FRAME_ROOM));
        const QSize size(std::min(WINDOW_WIDTH, area.width()),
                         std::min(WINDOW_HEIGHT, area.height()));
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
        // Where the owner left it last time, in this configuration folder.
        const QString placeFile =
            QDir(host.paths().config).filePath(QStringLiteral("window-geometry"));
        if (QFile saved(placeFile); saved.open(QIODevice::ReadOnly))
            window.restoreGeometry(saved.readAll());
        if (setup.createContent) content = setup.createContent(host, window);
        window.show();
        window.raise();
        window.activateWindow();
        // Once framed: the frame too within the free area, shrunk and moved where it is not.
        QTimer::singleShot(300, &window, [&window, area] {
            if (window.isMaximized() || window.isFullScreen()) return;
            const QRect frame = window.frameGeometry();
            const QSize extra = frame.size() - window.geometry().size();
            const QSize fits(std::min(window.width(), area.width() - extra.width()),
                             std::min(window.height(), area.height() - extra.height()));
            if (fits == window.size()) return;
            // Resized to fit and framed at the free area's corner: the window manager keeps
            // a frame that fits there.
            window.setGeometry(
                QRect(area.topLeft() + (window.geometry().topLeft() - frame.topLeft()),
                      fits.expandedTo(window.minimumSize())));
        });
        const int code = QApplication::exec();
        if (QSaveFile place(placeFile); place.open(QIODevice::WriteOnly)) {
            place.write(window.saveGeometry());
            place.commit();
        }
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running KORVELA Finance: %s\n", e.what());
        return 1;
    }
}

}  // namespace korvela::host
