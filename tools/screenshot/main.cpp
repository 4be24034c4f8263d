#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

// Saves what the display shows as a PNG, for the end-to-end run of the real window.
int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot FILE.png\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screenshot: cannot grab the screen\n");
        return 1;
    }
    return 0;
}
