// make-update-feed: turns a folder of release files into what the update
// service and the file server publish, for any static web server. Run
// "make-update-feed --help" for the usage.

#include "util/fileversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Shown by --help behind the one-line description; the raw string opens with a line break, which
// separates the two. It describes the folders and the JSON that main() writes, so a change there
// has to be repeated here.
const char *const serving = R"(
Output:
  OUT/index.php              the answer (JSON, UTF-8) of "index.php?s=Update&a=index_json"
  OUT/static/pixvane/...     every release file, below its path in the program folder

Serve OUT as the web root of both service_base and file_base (section
"Service" of config.ini), over https. The program asks for
index.php?s=Update&a=index_json (the start-up query adds further values); a
static server answers with the file and ignores the query. With nginx:

  server {
      listen 443 ssl;
      server_name updates.example.com;
      ssl_certificate     /etc/ssl/updates.pem;
      ssl_certificate_key /etc/ssl/updates.key;
      ssl_protocols TLSv1.2 TLSv1.3;
      root /srv/pixvane-feed;              # OUT
      location = /index.php {
          if ($arg_s != "Update") { return 404; }
          if ($arg_a != "index_json") { return 404; }
          default_type "application/json; charset=utf-8";
          add_header Cache-Control "no-store";
      }
      location /static/pixvane/ {
          default_type application/octet-stream;
      }
  }

Every file is listed with its size, time of change, file version and SHA-256;
a file with a file version is compared by version (ischeck_version 1), the
others are fetched on every update unless named with --keep-local. The
updater itself ("update" or "update.exe" at the top of the release) is not
listed: the main program replaces it when --file-base is given.
)";

// Reads the file through the hash in pieces, so a large release file need not fit into memory.
// Failure is reported through error, which the caller has to pass in empty and test afterwards.
QByteArray sha256Of(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    // 64 hexadecimal digits in lower case.
    return hash.result().toHex();
}

// Creates the folders above the target as needed; mkpath() also succeeds when they already exist.
bool copyFile(const QString &from, const QString &to, QString *error)
{
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(to);
        return false;
    }
    // QFile::copy() refuses to overwrite, so the file of an earlier run has to go first. The
    // result is not looked at, because on a first run there is nothing to remove.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        *error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
        return false;
    }
    return true;
}

// Returns the exit code, so that main() can report and leave in one statement.
int fail(const QString &message)
{
    QTextStream(stderr) << "make-update-feed: " << message << '\n';
    return 1;
}

} // namespace

// Checks the options, collects the paths, then hashes and copies file by file, and writes
// index.php last. The answer is thus replaced only when every file it lists is in place; an error
// before that leaves the index.php of an earlier run as it was.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("make-update-feed"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the update answer and the file tree of a release.")
                                     + QString::fromUtf8(serving));
    parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Main version of the release, e.g. 240521."), QStringLiteral("text"));
    const QCommandLineOption subversion(QStringLiteral("subversion"), QStringLiteral("Sub-version of the release, e.g. 01."), QStringLiteral("text"));
    const QCommandLineOption release(QStringLiteral("release"), QStringLiteral("Folder holding the release's files as they lie in the program folder."), QStringLiteral("folder"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder (the web root)."), QStringLiteral("folder"));
    const QCommandLineOption notes(QStringLiteral("notes"), QStringLiteral("Notes shown below the update message (upstr)."), QStringLiteral("text"));
    const QCommandLineOption announcement(QStringLiteral("announcement"), QStringLiteral("Announcement line of the main window (gonggao)."), QStringLiteral("text"));
    const QCommandLineOption copyright(QStringLiteral("copyright"), QStringLiteral("Company line of the about window."), QStringLiteral("text"));
    // Has no value name, which makes it a plain switch; the others, apart from help, expect a
    // value.
    const QCommandLineOption noOffer(QStringLiteral("no-offer"), QStringLiteral("Do not offer the update at start-up (isupdate 0)."));
    const QCommandLineOption keepLocal(QStringLiteral("keep-local"), QStringLiteral("Release path (with '/') left alone when the program folder has it; repeatable."), QStringLiteral("path"));
    const QCommandLineOption fileBase(QStringLiteral("file-base"), QStringLiteral("Address of the file server (file_base); publishes the updater for refresh."), QStringLiteral("url"));
    parser.addOptions({version, subversion, release, out, notes, announcement, copyright, noOffer, keepLocal, fileBase});
    // Ends the program itself for --help and for options it does not know, so the code below sees
    // only valid ones.
    parser.process(app);

    // The parser has no notion of a required option, so the four are checked by hand, and the
    // first one not given is named in the error.
    for (const QCommandLineOption &required : {version, subversion, release, out}) {
        if (!parser.isSet(required))
            return fail(QStringLiteral("--%1 is required (see --help)").arg(required.names().first()));
    }
    const QDir releaseDir(parser.value(release));
    if (!releaseDir.exists())
        return fail(QStringLiteral("no release folder %1").arg(parser.value(release)));
    const QDir outDir(parser.value(out));
    // The same path is part of downupdateurl below and of the nginx example in the help text; the
    // three have to agree.
    const QString staticDir = outDir.filePath(QStringLiteral("static/pixvane"));
    if (!QDir().mkpath(staticDir))
        return fail(QStringLiteral("cannot create %1").arg(staticDir));
    // The address is joined to a path later, so a closing slash is added when there is none. An
    // empty value stays empty, which is the sign not to publish the updater.
    QString base = parser.value(fileBase);
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    // Every use of --keep-local adds one entry, compared exactly and with case against the path
    // relative to the release folder.
    const QStringList keep = parser.values(keepLocal);

    QStringList paths;
    // Hidden files are included, since a release may hold names that start with a dot. The walk
    // finishes before the first copy, so what this run writes is not picked up even when the
    // output lies below the release folder.
    QDirIterator it(releaseDir.absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(releaseDir.relativeFilePath(it.next()));
    // The walk's order depends on the file system; sorting gives the same release the same list
    // everywhere.
    paths.sort();

    // The updater's fields start out switched off and empty. They are filled in the loop only if
    // the release holds an updater and --file-base was given.
    QJsonObject answer{
        {QStringLiteral("status"), 1},
        {QStringLiteral("version"), parser.value(version)},
        {QStringLiteral("subversion"), parser.value(subversion)},
        {QStringLiteral("isupdate"), parser.isSet(noOffer) ? 0 : 1},
        {QStringLiteral("upstr"), parser.value(notes)},
        {QStringLiteral("gonggao"), parser.value(announcement)},
        {QStringLiteral("copyright"), parser.value(copyright)},
        {QStringLiteral("isads"), 0},
        {QStringLiteral("isupupdate"), 0},
        {QStringLiteral("updateversion"), QString()},
        {QStringLiteral("downupdateurl"), QString()},
    };
    QJsonArray list;
    for (const QString &path : std::as_const(paths)) {
        const QString source = releaseDir.filePath(path);
        QString error;
        // Taken from the release file before it is copied. An empty error, not the hash, is the
        // sign of success.
        const QByteArray hash = sha256Of(source, &error);
        if (!error.isEmpty())
            return fail(error);
        if (!copyFile(source, QDir(staticDir).filePath(path), &error))
            return fail(error);
        // Size and time come from the release file, as the copy may carry the time of the copying
        // instead.
        const QFileInfo info(source);
        const QString fileVersion = pixvane::getfileversion(source);

        // Only the top of the release counts: update.exe matches, tools/update.exe is listed like
        // any other file. The updater has already been copied here, so it is in the file tree even
        // without --file-base. If both names exist, update.exe sorts later and its values stay.
        if (path == u"update" || path == u"update.exe") {
            if (!base.isEmpty()) {
                answer.insert(QStringLiteral("isupupdate"), 1);
                answer.insert(QStringLiteral("updateversion"), fileVersion);
                answer.insert(QStringLiteral("downupdateurl"), base + QStringLiteral("static/pixvane/") + path);
                answer.insert(QStringLiteral("updatesha256"), QString::fromLatin1(hash));
            }
            continue;
        }
        // filename keeps the slashes for the web server, while tofilename gets backslashes:
        // lang/en.txt becomes lang\en.txt. replace() changes its string in place, so it works on a
        // copy. The size is sent as a string, the two ischeck flags as numbers. uptime is in the
        // local time of the machine that runs the tool.
        list.append(QJsonObject{
            {QStringLiteral("filename"), path},
            {QStringLiteral("tofilename"), QString(path).replace(u'/', u'\\')},
            {QStringLiteral("size"), QString::number(info.size())},
            {QStringLiteral("uptime"), info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("version"), fileVersion},
            {QStringLiteral("sha256"), QString::fromLatin1(hash)},
            {QStringLiteral("ischeck_local"), keep.contains(path) ? 1 : 0},
            {QStringLiteral("ischeck_version"), fileVersion.isEmpty() ? 0 : 1},
        });
    }
    // Added after the loop, because the object stores the array as it is at this moment.
    answer.insert(QStringLiteral("updatelist"), list);

    // QSaveFile writes to a temporary file and renames it in commit(), so a web server reading
    // meanwhile gets the old answer or the new one, not half of it.
    QSaveFile index(outDir.filePath(QStringLiteral("index.php")));
    const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Indented);
    // A short write counts as failure too, and without commit() the target stays untouched.
    if (!index.open(QIODevice::WriteOnly) || index.write(json) != json.size() || !index.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(index.fileName(), index.errorString()));
    QTextStream(stdout) << "make-update-feed: " << list.size() << " files listed in "
                        << QDir::toNativeSeparators(index.fileName()) << '\n';
    return 0;
}
