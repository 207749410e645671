// pixvane-batch's options: each is read once, checked where it is read, and
// a wrong value names its option.
#include "cli/options.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane;
using pixvane::cli::CliRequest;
using pixvane::cli::UsageError;

class TestCliOpts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usageErrorsNameTheirOption_data();
    void usageErrorsNameTheirOption();
    void valuesReachTheJob();
};

namespace {

std::variant<CliRequest, UsageError> parse(const QStringList &args)
{
    static QTemporaryDir programDir; // no presets, no converter
    return cli::parseOptions(QStringList{QStringLiteral("pixvane-batch")} + args, programDir.path());
}

} // namespace

void TestCliOpts::usageErrorsNameTheirOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("names");
    QTest::newRow("width not a number") << QStringList{"--width", "abc", "a.png"} << "--width";
    QTest::newRow("width zero") << QStringList{"--width", "0", "a.png"} << "--width";
    QTest::newRow("one of several widths wrong") << QStringList{"--width", "480,x", "a.png"} << "--width";
    QTest::newRow("long edge negative") << QStringList{"--long-edge", "-3", "a.png"} << "--long-edge";
    QTest::newRow("fit without a height") << QStringList{"--fit", "800", "a.png"} << "--fit";
    QTest::newRow("quality above 100") << QStringList{"--quality", "101", "a.png"} << "--quality";
    QTest::newRow("auto distance out of range") << QStringList{"--quality", "auto:9", "a.png"} << "--quality";
    QTest::newRow("parts not a number") << QStringList{"--job", "cut", "--parts", "two", "a.png"} << "--parts";
    QTest::newRow("gap negative") << QStringList{"--job", "merge", "--gap", "-1", "a.png", "b.png"} << "--gap";
    QTest::newRow("unknown job") << QStringList{"--job", "shrink", "a.png"} << "job";
    QTest::newRow("existing policy") << QStringList{"--existing", "never", "a.png"} << "--existing";
    QTest::newRow("background colour") << QStringList{"--background", "red", "a.png"} << "--background";
    QTest::newRow("max-kb zero") << QStringList{"--max-kb", "0", "a.png"} << "--max-kb";
    QTest::newRow("lang") << QStringList{"--lang", "fr", "a.png"} << "--lang";
    QTest::newRow("two sizes at once") << QStringList{"--width", "10", "--height", "10", "a.png"} << "--width";
    QTest::newRow("a cut option on a compress") << QStringList{"--smart", "a.png"} << "--smart";
    QTest::newRow("name with a folder") << QStringList{"--name", "../{name}", "a.png"} << "--name";
    QTest::newRow("no path") << QStringList{"--width", "10"} << "PATH";
    QTest::newRow("an option no one knows") << QStringList{"--widht", "10", "a.png"} << "widht";
}

void TestCliOpts::usageErrorsNameTheirOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, names);
    const auto parsed = parse(args);
    const auto *error = std::get_if<UsageError>(&parsed);
    QVERIFY2(error, qPrintable(args.join(u' ')));
    QVERIFY2(error->message.contains(names), qPrintable(error->message));
}

void TestCliOpts::valuesReachTheJob()
{
    {
        const auto parsed = parse({"--width", "480,960", "--format", "webp,jpg", "--quality", "auto:1.6", "-n", "a.png"});
        QVERIFY(std::holds_alternative<CliRequest>(parsed));
        const CliRequest &r = std::get<CliRequest>(parsed);
        QCOMPARE(r.action, CliRequest::DryRun);
        QCOMPARE(r.options.job, Job::Compress);
        QCOMPARE(r.options.size, 480);
        QCOMPARE(r.options.sizes.size(), 2);
        QCOMPARE(r.options.formats, (QStringList{"webp", "jpg"}));
        QCOMPARE(r.options.autoDistance, 1.6);
        QCOMPARE(r.paths, QStringList{"a.png"});
    }
    {
        const auto parsed = parse({"--job", "cut", "--strip-height", "300", "--smart", "--summary", "json", "a.png"});
        QVERIFY(std::holds_alternative<CliRequest>(parsed));
        const CliRequest &r = std::get<CliRequest>(parsed);
        QCOMPARE(r.action, CliRequest::Run);
        QCOMPARE(r.options.job, Job::Cut);
        QVERIFY(r.options.fixedHeight);
        QCOMPARE(r.options.count, 300);
        QVERIFY(r.options.smartCut);
        QVERIFY(r.jsonSummary);
    }
    {
        const auto parsed = parse({"--version"});
        QVERIFY(std::holds_alternative<CliRequest>(parsed));
        QCOMPARE(std::get<CliRequest>(parsed).action, CliRequest::Version);
    }
}

QTEST_GUILESS_MAIN(TestCliOpts)
#include "tst_cliopts.moc"
