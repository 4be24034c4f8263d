// Scales the application's master icon into the sizes of the desktop's icon theme, at build
// time: icon_sizes MASTER OUT_DIR NAME SIZE... writes OUT_DIR/<size>x<size>/apps/NAME.png.
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    // Exit 2 marks usage errors, 1 marks read or write failures.
    if (argc < 5) {
        std::fprintf(stderr, "usage: icon_sizes MASTER OUT_DIR NAME SIZE...\n");
        return 2;
    }
    const QImage master(QString::fromLocal8Bit(argv[1]));
    if (master.isNull()) {
        std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool number = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&number);
        // A size above the master's width is refused, so the width is never enlarged.
        if (!number || size <= 0 || size > master.width()) {
            std::fprintf(stderr, "icon_sizes: no size %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        // With a non-square master one side comes out smaller, e.g. 512x256 at size 64 gives
        // 64x32.
        const QImage scaled =
            master.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // mkpath creates missing parent folders; the first failure stops the run, leaving the
        // sizes before it written.
        if (!QDir().mkpath(folder) || !scaled.save(file, "PNG")) {
            std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
