#include "util/process.h"

#include <QProcess>

namespace pixvane {

QString exeSuffix()
{
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return {};
#endif
}

Result runwait(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs))
        return Result::failure(QStringLiteral("无法启动 %1：%2").arg(program, process.errorString()));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return Result::failure(QStringLiteral("%1 运行超过 %2 秒，已终止").arg(program).arg(timeoutMs / 1000));
    }
    return Result::success();
}

} // namespace pixvane
