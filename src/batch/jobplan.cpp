#include "batch/jobplan.h"

#include "imaging/formats.h"
#include "util/helpers.h"

#include <QDir>
#include <QFileInfo>

namespace pixvane {

namespace {

QStringList lines(const QString &text)
{
    QStringList out = text.split(u'\n');
    for (QString &line : out)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return out;
}

QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(QDir::separator()))
        folder += u'/';
    return folder;
}

QString folderPart(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(QDir::separator()));
    return path.left(slash + 1);
}

bool startsWithAsciiInsensitive(const QString &s, const QString &prefix)
{
    // Same comparison as replaceall: ASCII letters ignore case, the rest must match.
    return !prefix.isEmpty() && s.size() >= prefix.size()
        && replaceall(s.left(prefix.size()), prefix, QString()).isEmpty();
}

} // namespace

int getpronums(const QString &listText)
{
    int n = 0;
    for (const QString &line : lines(listText))
        if (!line.isEmpty())
            ++n;
    return n;
}

QString trimList(const QString &listText) { return listText.trimmed(); }

JobCheck checkJob(const JobOptions &options)
{
    const QString trimmed = trimList(options.listText);
    // A list of blanks only is as empty as no list.
    if (getpronums(options.listText) < 1 || trimmed.isEmpty())
        return {JobCheck::Toast, QStringLiteral("您还未选择文件或者文件已被删除")};
    const int lineCount = trimmed.isEmpty() ? 0 : int(lines(trimmed).size());
    int value = 0;
    // A text that is no integer is as wrong as a value below 1.
    if (options.job == Job::Compress && !options.keepSize
        && (!isint(options.sizeText.trimmed(), &value) || value < 1))
        return {JobCheck::MessageBox, QStringLiteral("图片压缩参数设置错误，请检查")};
    if (options.job == Job::Cut && (!isint(options.countText.trimmed(), &value) || value < 1))
        return {JobCheck::MessageBox, QStringLiteral("图片分割参数设置错误，请检查")};
    if (options.job == Job::Merge && lineCount < 2)
        return {JobCheck::MessageBox, QStringLiteral("图片合并最少选择两张图片")};
    if (!imaging::encoderFor(options.format.trimmed().toLower()))
        return {JobCheck::MessageBox, QStringLiteral("不支持的输出格式：%1").arg(options.format.trimmed())};
    return {};
}

ExpandedList expandList(const QString &listText)
{
    ExpandedList out;
    for (const QString &raw : lines(trimList(listText))) {
        const QString line = raw.trimmed();
        if (line.size() <= 1)
            continue;
        if (QFileInfo(line).isDir()) {
            const QString folder = withSlash(line);
            for (const QString &name : listfilenames(folder)) {
                if (out.basedir.isEmpty())
                    out.basedir = folder;
                out.entries.append(folder + name.trimmed());
            }
        } else {
            if (out.basedir.isEmpty())
                out.basedir = folderPart(line);
            out.entries.append(line);
        }
    }
    return out;
}

QString outputFolder(const QString &outdir, const QString &basedir, const QString &source)
{
    const QString root = outdir.trimmed();
    if (root.isEmpty())
        return folderPart(source) + QStringLiteral("outdir/");
    const QString folder = folderPart(source);
    const QString relative = startsWithAsciiInsensitive(folder, basedir) ? folder.mid(basedir.size()) : QString();
    return withSlash(root) + relative;
}

QString sourceExtension(const QString &source)
{
    const qsizetype dot = source.lastIndexOf(u'.');
    return (dot < 0 ? source : source.mid(dot + 1)).toLower();
}

QString baseName(const QString &path)
{
    const QString name = path.mid(folderPart(path).size());
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace pixvane
