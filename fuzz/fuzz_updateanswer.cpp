// The update service answer on arbitrary bytes: the acceptance tests, the
// field-by-field reading, the updater's list built from the answer, the
// target path rule and the computer GUID forming. Nothing may crash, and the
// rules the updater relies on must hold for every input.
#include "fuzzcheck.h"
#include "update/updatelist.h"
#include "update/updateprotocol.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace pixvane;

namespace {

// A target accepted by resolveTarget lies strictly inside the program folder.
void checkTarget(const QString &appdir, const QString &tofilename, const Result &result,
                 const QString &target)
{
    if (!result.ok) {
        FUZZ_CHECK(target.isEmpty(), tofilename);
        FUZZ_CHECK(!result.message.isEmpty(), tofilename);
        return;
    }
    const QString root = QDir::cleanPath(appdir);
    FUZZ_CHECK(target.startsWith(root + u'/') && target.size() > root.size() + 1, target);
    FUZZ_CHECK(target == QDir::cleanPath(target), target);
    const QStringList segments = target.mid(root.size() + 1).split(u'/');
    FUZZ_CHECK(!segments.contains(QStringLiteral("..")) && !segments.contains(QStringLiteral(".")),
               target);
    FUZZ_CHECK(!tofilename.contains(u':'), tofilename);
}

void checkListing(const QList<UpdateFile> &files, const QString &appdir, const UpdateListing &listing)
{
    FUZZ_CHECK(listing.rows.size() <= files.size(), appdir);
    qint64 total = 0;
    for (qsizetype k = 0; k < listing.rows.size(); ++k) {
        const Tlistdata &row = listing.rows.at(k);
        FUZZ_CHECK(row.nob.toInt() == k + 1 && row.nob.size() >= 2, row.nob);
        FUZZ_CHECK(row.bytes >= 0, row.size);
        FUZZ_CHECK(row.size1.endsWith(QStringLiteral(" KB")) || row.size1.endsWith(QStringLiteral(" MB")),
                   row.size1);
        FUZZ_CHECK(row.target.isEmpty() != row.refusal.isEmpty(), row.tofilename);
        FUZZ_CHECK(!row.invalid || row.target.isEmpty(), row.refusal);
        QString target;
        const Result r = resolveTarget(appdir, row.tofilename, &target);
        FUZZ_CHECK(r.ok == !row.target.isEmpty() && target == row.target, row.tofilename);
        checkTarget(appdir, row.tofilename, r, target);
        if (!row.target.isEmpty())
            total += row.bytes;
    }
    FUZZ_CHECK(total == listing.total, QString::number(listing.total));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(scratchTemplate());
    static const QString appdir = dir.path() + u'/';
    static const QRegularExpression guidForm(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString body = QString::fromUtf8(bytes);

    const bool atStartup = acceptedAtStartup(body);
    const bool byComparison = acceptedByComparison(body);
    const bool byUpdater = acceptedByUpdater(body);
    FUZZ_CHECK(!atStartup || byUpdater, body);
    FUZZ_CHECK(!byComparison || byUpdater, body);

    const UpdateAnswer answer = parseAnswer(body);
    FUZZ_CHECK(!atStartup || (answer.isObject && answer.status == 1), body);
    if (!answer.isObject)
        FUZZ_CHECK(answer.status == 0 && answer.updatelist.isEmpty() && answer.version.isEmpty(), body);
    // The updater takes a list only from an object with status 1 and an
    // updatelist array, and says why otherwise.
    const Result usable = usableByUpdater(answer);
    FUZZ_CHECK(usable.ok == (answer.isObject && answer.status == 1 && answer.listProblem.isEmpty()), body);
    FUZZ_CHECK(usable.ok || !usable.message.isEmpty(), body);
    FUZZ_CHECK(answer.listProblem.isEmpty() || answer.updatelist.isEmpty(), body);
    for (const UpdateFile &f : answer.updatelist)
        FUZZ_CHECK(f.problem.isEmpty() || f.tofilename.isEmpty(), f.problem);

    // No file of the answer exists in the empty folder; the version lookup
    // is answered without touching the disk.
    const auto versionOf = [](const QString &) { return QStringLiteral("1.0.0.0"); };
    checkListing(answer.updatelist, appdir, buildUpdateList(answer.updatelist, appdir, versionOf));

    // The whole input as one tofilename, and as a machine id.
    QString target = QStringLiteral("not cleared");
    const Result r = resolveTarget(appdir, body, &target);
    checkTarget(appdir, body, r, target);

    const QString guid = guidFromMachineId(bytes);
    FUZZ_CHECK(guid.isEmpty() || guidForm.match(guid).hasMatch(), guid);
    return 0;
}
