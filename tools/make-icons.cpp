// Writes the program's icon, drawn in code, as PNG files of the hicolor
// theme's usual sizes: <out>/<size>x<size>/apps/<name>.png.
#include "shell/appicon.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    // No display needed: the icon is painted into pixmaps.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: make-icons OUTDIR NAME\n";
        return 2;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        if (!QDir().mkpath(folder) || !pixvane::appPixmap(size).save(folder + u'/' + args[2] + QStringLiteral(".png"))) {
            QTextStream(stderr) << "make-icons: cannot write " << folder << "\n";
            return 1;
        }
    }
    return 0;
}
