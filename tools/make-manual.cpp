// Turns the README (Markdown) into the program's offline manual, one HTML
// page: make-manual README.md manual.html
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

int main(int argc, char **argv)
{
    // No display needed: the document is only laid out as text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: make-manual README.md OUT.html\n";
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "make-manual: cannot read " << args[1] << "\n";
        return 1;
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(in.readAll()));
    document.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("pixvane"));
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(document.toHtml().toUtf8()) < 0 || !out.commit()) {
        QTextStream(stderr) << "make-manual: cannot write " << args[2] << "\n";
        return 1;
    }
    return 0;
}
