#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

// Saves what the display shows as a PNG, for the end-to-end run of the real window: the whole
// screen, or with --window the one window (an X window id, decimal or 0x hex) at its own size.
int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const bool oneWindow = argc == 4 && std::strcmp(argv[1], "--window") == 0;
    if (argc != 2 && !oneWindow) {
        std::fprintf(stderr, "usage: screenshot [--window ID] FILE.png\n");
        return 2;
    }
    WId window = 0;
    if (oneWindow) {
        bool ok = false;
        window = WId(QString::fromLocal8Bit(argv[2]).toULongLong(&ok, 0));
        if (!ok || window == 0) {
            std::fprintf(stderr, "screenshot: not a window id: %s\n", argv[2]);
            return 2;
        }
    }
    const QString file = QString::fromLocal8Bit(argv[argc - 1]);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(window).save(file, "PNG")) {
        std::fprintf(stderr, "screenshot: cannot grab the %s\n", oneWindow ? "window" : "screen");
        return 1;
    }
    return 0;
}
