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
    void numberOptionsTakeTheirLeast_data();
    void numberOptionsTakeTheirLeast();
    void valuesReachTheJob();
};

namespace {

std::variant<CliRequest, UsageError> parse(const QStringList &args)
{
    static QTemporaryDir programDir; // no presets, no converter
    return cli::parseOptions(QStringList{QStringLiteral("pixvane-batch")} + args, programDir.path());
}

// What is wrong with args, or a null string when they are taken.
QString problemOf(const QStringList &args)
{
    const auto parsed = parse(args);
    const auto *error = std::get_if<UsageError>(&parsed);
    return error ? error->message : QString();
}

// The options that take a whole number, the least each takes, and what
// else the command line needs for that number to be read and kept.
struct NumberOption {
    const char *name;
    int least;
    QStringList context;
};

const QList<NumberOption> &numberOptions()
{
    static const QList<NumberOption> options{
        {"width", 1, {}},
        {"height", 1, {}},
        {"ratio", 1, {}},
        {"long-edge", 1, {}},
        {"short-edge", 1, {}},
        {"quality", 0, {}},
        {"max-kb", 1, {}},
        {"jobs", 1, {}},
        {"parts", 1, {"--job", "cut"}},
        {"strip-height", 1, {"--job", "cut"}},
        {"max-height", 1, {"--job", "cut", "--parts", "2"}},
        {"cut-border", 0, {"--job", "cut", "--strip-height", "300", "--smart"}},
        {"columns", 2, {"--job", "merge"}},
        {"gap", 0, {"--job", "merge"}},
    };
    return options;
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
    QTest::newRow("direction") << QStringList{"--job", "merge", "--direction", "up", "a.png"} << "--direction takes";
    QTest::newRow("jpeg encoder") << QStringList{"--jpeg-encoder", "slow", "a.png"} << "--jpeg-encoder takes";
    QTest::newRow("summary") << QStringList{"--summary", "xml", "a.png"} << "--summary takes";
    QTest::newRow("two sizes at once") << QStringList{"--width", "10", "--height", "10", "a.png"} << "--width";
    QTest::newRow("a cut option on a compress") << QStringList{"--smart", "a.png"} << "--smart";
    QTest::newRow("name with a folder") << QStringList{"--name", "../{name}", "a.png"} << "--name";
    QTest::newRow("no path") << QStringList{"--width", "10"} << "PATH";
    QTest::newRow("an option no one knows") << QStringList{"--widht", "10", "a.png"} << "widht";
    // Every number option refuses what is not a whole number of its range,
    // and says which option needs what.
    for (const NumberOption &option : numberOptions()) {
        const QString dashed = QStringLiteral("--") + QLatin1String(option.name);
        QStringList values{"abc", "-1", "99999999999", "1.5", "", QString::number(option.least - 1)};
        values.removeDuplicates();
        for (const QString &value : values)
            QTest::addRow("%s %s", option.name, value.isEmpty() ? "empty" : qPrintable(value))
                << option.context + QStringList{dashed, value, QStringLiteral("a.png")} << dashed + QStringLiteral(" needs a");
    }
}

void TestCliOpts::usageErrorsNameTheirOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, names);
    const QString problem = problemOf(args);
    QVERIFY2(!problem.isNull(), qPrintable(args.join(u' ')));
    QVERIFY2(problem.contains(names), qPrintable(problem));
}

void TestCliOpts::numberOptionsTakeTheirLeast_data()
{
    QTest::addColumn<QStringList>("args");
    for (const NumberOption &option : numberOptions())
        QTest::addRow("%s", option.name) << option.context + QStringList{QStringLiteral("--") + QLatin1String(option.name),
                                                                       QString::number(option.least), QStringLiteral("a.png")};
}

void TestCliOpts::numberOptionsTakeTheirLeast()
{
    QFETCH(QStringList, args);
    const QString problem = problemOf(args);
    QVERIFY2(problem.isNull(), qPrintable(problem));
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
