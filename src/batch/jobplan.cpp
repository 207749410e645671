#include "batch/jobplan.h"

#include "imaging/formats.h"
#include "util/fileid.h"
#include "util/helpers.h"

#include <QCoreApplication>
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

QStringList splitList(const QString &listText) { return lines(listText); }

QStringList trimmedList(const QStringList &list)
{
    qsizetype first = 0;
    qsizetype last = list.size();
    while (first < last && list[first].trimmed().isEmpty())
        ++first;
    while (last > first && list[last - 1].trimmed().isEmpty())
        --last;
    return list.mid(first, last - first);
}

JobCheck checkJob(const JobOptions &options)
{
    // A list of blanks only is as empty as no list.
    const QStringList list = trimmedList(options.list);
    if (list.isEmpty())
        return {JobCheck::Toast, QCoreApplication::translate("batch", "您还未选择文件或者文件已被删除")};
    const int lineCount = int(list.size());
    int value = 0;
    // A text that is no integer is as wrong as a value below 1.
    if (options.job == Job::Compress && !options.keepSize
        && (!isint(options.sizeText.trimmed(), &value) || value < 1))
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "图片压缩参数设置错误，请检查")};
    if (options.job == Job::Cut && (!isint(options.countText.trimmed(), &value) || value < 1))
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "图片分割参数设置错误，请检查")};
    if (options.job == Job::Merge && lineCount < 2)
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "图片合并最少选择两张图片")};
    if (options.job == Job::Merge) {
        // The merged file goes into the output folder, under a plain name.
        const QString name = options.mergeName.trimmed();
        if (name.isEmpty() || name == u"." || name == u"..")
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "请填写合并后的文件名")};
        if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "合并后的文件名不能包含文件夹：%1").arg(name)};
    }
    if (!imaging::encoderFor(options.format.trimmed().toLower()))
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "不支持的输出格式：%1").arg(options.format.trimmed())};
    return {};
}

ExpandedList expandList(const QStringList &list)
{
    ExpandedList out;
    for (const QString &raw : list) {
        // A name may begin or end with blanks: trim only what names nothing.
        const QString line = !raw.isEmpty() && QFileInfo::exists(raw) ? raw : raw.trimmed();
        if (line.isEmpty())
            continue;
        if (QFileInfo(line).isDir()) {
            const QString folder = withSlash(line);
            for (const QString &name : listfilenames(folder)) {
                if (out.basedir.isEmpty())
                    out.basedir = folder;
                out.entries.append(folder + name);
            }
        } else {
            if (out.basedir.isEmpty())
                out.basedir = folderPart(line);
            out.entries.append(line);
        }
    }
    return out;
}

bool isOutputFolder(const QString &outdir, const QString &folder)
{
    const QString root = outdir.trimmed();
    if (root.isEmpty())
        return QFileInfo(QDir::cleanPath(folder)).fileName() == u"outdir";
    return fileKey(folder) == fileKey(root);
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
