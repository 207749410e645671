#include "batch/jobplan.h"

#include "imaging/convert.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/watermarkapply.h"
#include "imaging/writer.h"
#include "util/fileid.h"
#include "util/helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#ifndef Q_OS_WIN
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace pixvane {

namespace {

// Empty lines are kept, so positions in the result match those in the text: "a", a blank line and
// "b" give three elements. An empty text gives one empty element, not an empty list.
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

// Keeps the final separator: "a/b.jpg" gives "a/". Without a separator lastIndexOf is -1, so
// left(0) gives an empty string.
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

// Blank entries between two others stay. The second loop stops at first, so a list of blanks alone
// gives an empty list.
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

TinyOutputs findTinyOutputs(const JobOptions &options, int minSide, int budgetMs)
{
    TinyOutputs found;
    const bool resize = options.job == Job::Compress && !options.keepSize;
    const bool cut = options.job == Job::Cut;
    const int value = resize ? options.size : options.count;
    if ((!resize && !cut) || value < 1)
        return found; // nothing to size, or checkJob refuses the value
    // A strip height or a width/height below the limit needs no header.
    const bool headersNeeded = !(cut && options.fixedHeight)
        && !(resize && (options.resizeMode == imaging::ByWidth || options.resizeMode == imaging::ByHeight) && value < minSide);
    const ExpandedList expanded = expandList(trimmedList(options.list), options.lineBases);
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < expanded.entries.size(); ++i) {
        if (expanded.unreadable.value(i) || !imaging::isImageExtension(sourceExtension(expanded.entries[i])))
            continue;
        if (clock.elapsed() > budgetMs) {
            found.partial = true;
            break;
        }
        imaging::ImageInfo info;
        if (headersNeeded && !imaging::imageInfo(expanded.entries[i], &info))
            continue; // the run reports what is wrong with it
        int width = 0;
        int height = 0;
        if (cut) {
            width = headersNeeded ? info.width : minSide;
            height = options.fixedHeight ? value : (info.height + value - 1) / value;
        } else if (headersNeeded) {
            if (!imaging::resizedSize(info.width, info.height, value, options.resizeMode, &width, &height, options.boxHeight))
                continue;
        } else {
            width = height = value;
        }
        if (std::min(width, height) >= minSide)
            continue;
        if (found.count++ == 0) {
            found.example = expanded.entries[i];
            found.width = width;
            found.height = height;
        }
    }
    return found;
}

namespace {
const QStringList kPlaceholders{QStringLiteral("name"), QStringLiteral("ext"), QStringLiteral("width"),
                                QStringLiteral("height"), QStringLiteral("n"), QStringLiteral("date")};
} // namespace

NamePatternProblem namePatternProblem(const QString &pattern, QString *unknown)
{
    if (pattern.trimmed().isEmpty())
        return NamePatternProblem::Empty;
    if (pattern.contains(u'/') || pattern.contains(u'\\') || pattern.contains(QChar(0)))
        return NamePatternProblem::Separator;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'{' && pattern[i] != u'}')
            continue;
        const qsizetype close = pattern[i] == u'{' ? pattern.indexOf(u'}', i) : -1;
        const QString field = close > i ? pattern.mid(i + 1, close - i - 1) : QString();
        if (!kPlaceholders.contains(field)) {
            if (unknown)
                *unknown = close > i ? pattern.mid(i, close - i + 1) : pattern.mid(i);
            return NamePatternProblem::Unknown;
        }
        i = close;
    }
    return NamePatternProblem::None;
}

QString expandNamePattern(const QString &pattern, const NameFields &fields)
{
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const qsizetype close = pattern[i] == u'{' ? pattern.indexOf(u'}', i) : -1;
        if (close < 0) {
            out += pattern[i];
            continue;
        }
        const QString field = pattern.mid(i + 1, close - i - 1);
        if (field == u"name")
            out += fields.name;
        else if (field == u"ext")
            out += fields.ext;
        else if (field == u"width")
            out += QString::number(fields.width);
        else if (field == u"height")
            out += QString::number(fields.height);
        else if (field == u"n")
            out += QString::number(fields.n);
        else if (field == u"date")
            out += fields.date;
        i = close;
    }
    return out;
}

QList<QSize> compressSizes(const JobOptions &options)
{
    if (options.keepSize || options.sizes.isEmpty())
        return {QSize(options.size, options.boxHeight)};
    return options.sizes;
}

QStringList compressFormats(const JobOptions &options)
{
    QStringList formats;
    for (const QString &format : options.formats.isEmpty() ? QStringList{options.format} : options.formats)
        if (const QString f = format.trimmed().toLower(); !formats.contains(f))
            formats.append(f);
    return formats;
}

bool parseSizeList(const QString &text, int mode, QList<QSize> *sizes)
{
    sizes->clear();
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList sides = item.trimmed().toLower().split(u'x');
        bool ok = sides.size() == (mode == imaging::FitBox ? 2 : 1);
        const int width = ok ? sides[0].trimmed().toInt(&ok) : 0;
        const int height = ok && sides.size() == 2 ? sides[1].trimmed().toInt(&ok) : 0;
        if (!ok || width < 1 || (sides.size() == 2 && height < 1))
            return false;
        sizes->append(QSize(width, height));
    }
    return !sizes->isEmpty();
}

QStringList parseFormatList(const QString &text)
{
    QStringList formats;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts))
        if (const QString f = item.trimmed().toLower(); !f.isEmpty() && !formats.contains(f))
            formats.append(f);
    return formats;
}

QString effectiveNamePattern(const JobOptions &options)
{
    if (!options.namePattern.isEmpty())
        return options.namePattern;
    return compressSizes(options).size() > 1 ? QStringLiteral("{name}_{width}") : QStringLiteral("{name}");
}

JobCheck checkJob(const JobOptions &options)
{
    // Only a list without a single non-empty line is empty; one of blank
    // lines runs, and its expansion gives nothing to do.
    if (getpronums(options.list.join(u'\n')) < 1)
        return {JobCheck::Toast, QCoreApplication::translate("batch", "您还未选择文件或者文件已被删除")};
    const QStringList list = trimmedList(options.list);
    const int lineCount = int(list.size());
    if (options.job == Job::Compress && !options.keepSize
        && (options.size < 1 || (options.resizeMode == imaging::FitBox && options.boxHeight < 1)))
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "图片压缩参数设置错误，请检查")};
    if (options.job == Job::Cut && options.count < 1)
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "图片分割参数设置错误，请检查")};
    // A folder line may hold many images: count files, not lines.
    if (options.job == Job::Merge && lineCount < 2 && expandList(list).entries.size() < 2)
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
    if (options.job == Job::Compress) {
        for (const QString &format : compressFormats(options))
            if (!imaging::encoderFor(format))
                return {JobCheck::MessageBox, QCoreApplication::translate("batch", "不支持的输出格式：%1").arg(format)};
        for (const QSize &size : compressSizes(options))
            if (!options.keepSize && (size.width() < 1 || (options.resizeMode == imaging::FitBox && size.height() < 1)))
                return {JobCheck::MessageBox, QCoreApplication::translate("batch", "图片压缩参数设置错误，请检查")};
        QString unknown;
        switch (options.namePattern.isEmpty() ? NamePatternProblem::None : namePatternProblem(options.namePattern, &unknown)) {
        case NamePatternProblem::None: break;
        case NamePatternProblem::Empty:
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "文件名格式不能为空")};
        case NamePatternProblem::Separator:
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "文件名格式不能包含文件夹：%1").arg(options.namePattern)};
        case NamePatternProblem::Unknown:
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "文件名格式中有未知的占位符：%1").arg(unknown)};
        }
        const QString pattern = effectiveNamePattern(options);
        if (compressSizes(options).size() > 1 && !pattern.contains(QStringLiteral("{width}"))
            && !pattern.contains(QStringLiteral("{height}")))
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "输出多个尺寸时，文件名格式须含 {width} 或 {height}")};
    }
    if (parseColour(options.background).empty())
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "背景颜色应为 #rrggbb 形式：%1").arg(options.background)};
    if (options.job == Job::Compress && options.maxKb > 0)
        for (const QString &format : compressFormats(options))
            if (!imaging::maxBytesApplies(format))
                return {JobCheck::MessageBox, QCoreApplication::translate("batch", "目标大小只适用于 JPEG、WebP 和 AVIF，%1 格式无法按大小压缩")
                                                  .arg(format)};
    if (options.maxHeight < 0 || options.mergeMaxHeight < 0)
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "最大高度不能为负数")};
    if (options.job == Job::Merge && (options.mergeGap < 0 || options.mergeColumns < 0))
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "合并的间距和列数不能为负数")};
    if (options.job == Job::Merge && !options.mergeBackground.isEmpty() && parseColour(options.mergeBackground).empty())
        return {JobCheck::MessageBox, QCoreApplication::translate("batch", "背景颜色应为 #rrggbb 形式：%1").arg(options.mergeBackground)};
    if (options.watermark) {
        std::shared_ptr<const imaging::PreparedWatermark> watermark;
        if (const Result r = imaging::PreparedWatermark::load(options.waterIni, &watermark); !r)
            return {JobCheck::MessageBox, QCoreApplication::translate("batch", "无法添加水印：%1").arg(r.message)};
    }
    return {};
}

// Walks the bytes once, copying whole characters and escaping what is left one byte at a time, so
// a broken sequence costs only its own bytes and reading resumes right after them.
QString escapedName(const QByteArray &native)
{
    QString out;
    qsizetype i = 0;
    while (i < native.size()) {
        // The longest valid UTF-8 sequence here, else one escaped byte.
        const auto byte = uchar(native[i]);
        // The lead byte tells the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation byte such
        // as 0x80, or 0xFF, matches no pattern and gives 0, which means escape.
        const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= native.size()) {
            const QByteArray part = native.mid(i, length);
            const QString decoded = QString::fromUtf8(part);
            // Encoding back must give the same bytes, which rules out sequences that only look
            // valid by their lead byte. Control characters are escaped so that they cannot break a
            // line of text, and so is a genuine U+FFFD, since it reads like a decoding failure.
            if (byte >= 0x20 && byte != 0x7F && decoded.toUtf8() == part && !decoded.contains(QChar::ReplacementCharacter)) {
                out += decoded;
                i += length;
                continue;
            }
        }
        // Padded to two digits: a line feed becomes "\x0A", not "\xA".
        out += QStringLiteral("\\x") + QString::number(uint(byte), 16).toUpper().rightJustified(2, u'0');
        ++i;
    }
    return out;
}

// Tests by a round trip: a name that decodes with loss encodes to other bytes, and opening it by
// its text would miss the file or reach another one.
bool isUndecodable(const QByteArray &native)
{
    return QFile::encodeName(QFile::decodeName(native)) != native;
}

namespace {

// The files directly inside folder (links to files included), in natural
// name order; a name that does not decode is given escaped and flagged.
struct FolderFile {
    QString name;
    bool undecodable = false;
};

std::vector<FolderFile> folderFiles(const QString &folder)
{
    QStringList names;
    QList<bool> undecodable;
#ifndef Q_OS_WIN
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return {};
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::stat((native + name).constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        const bool bad = isUndecodable(name);
        names.append(bad ? escapedName(name) : QFile::decodeName(name));
        undecodable.append(bad);
    }
    ::closedir(dir);
#else
    names = listfilenames(folder);
    undecodable.resize(names.size());
#endif
    std::vector<FolderFile> files;
    files.reserve(size_t(names.size()));
    for (const qsizetype i : naturalOrder(names))
        files.push_back({names[i], undecodable[i]});
    return files;
}

} // namespace

ExpandedList expandList(const QStringList &list, const QStringList &lineBases, const QList<bool> &lineUndecodable)
{
    ExpandedList out;
    for (qsizetype l = 0; l < list.size(); ++l) {
        const QString &raw = list[l];
        const QString base = l < lineBases.size() ? withSlash(lineBases[l]) : QString();
        // A name may begin or end with blanks: trim only what names nothing.
        // A line of one character ("/", a stray letter) is no entry.
        const QString line = !raw.isEmpty() && QFileInfo::exists(raw) ? raw : raw.trimmed();
        if (raw.trimmed().size() <= 1)
            continue;
        auto add = [&](const QString &entry, bool unreadable) {
            out.entries.append(entry);
            out.bases.append(base);
            out.unreadable.append(unreadable);
        };
        if (l < lineUndecodable.size() && lineUndecodable[l]) {
            add(raw, true);
            continue;
        }
        if (QFileInfo(line).isDir()) {
            const QString folder = withSlash(line);
            for (const FolderFile &file : folderFiles(folder)) {
                if (out.basedir.isEmpty() && !file.undecodable)
                    out.basedir = folder;
                add(folder + file.name, file.undecodable);
            }
        } else {
            if (out.basedir.isEmpty())
                out.basedir = folderPart(line);
            add(line, false);
        }
    }
    for (QString &base : out.bases)
        if (base.isEmpty())
            base = out.basedir;
    return out;
}

Result makeOutputFolder(const QString &folder)
{
    if (folder.isEmpty())
        return Result::failure(QCoreApplication::translate("batch", "输出文件夹为空"));
    if (QFileInfo(folder).isDir())
        return Result::success();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), ec);
    // The folder is looked up again instead of trusting the missing error alone; when it still is
    // no folder, the code below reports it as something in the way.
    if (!ec && QFileInfo(folder).isDir())
        return Result::success();
    const int code = ec ? ec.value() : ENOTDIR;
    QString why;
    switch (code) {
    case ENOTDIR:
    case EEXIST: why = QCoreApplication::translate("batch", "路径中有同名文件，不是文件夹"); break;
    case EACCES:
    case EPERM: why = QCoreApplication::translate("batch", "没有权限"); break;
    case ENAMETOOLONG: why = QCoreApplication::translate("batch", "名称过长"); break;
    case ENOSPC: why = QCoreApplication::translate("batch", "磁盘空间不足"); break;
    case EROFS: why = QCoreApplication::translate("batch", "只读文件系统"); break;
    default: why = QString::fromStdString(ec.message()); break;
    }
    return Result::failure(QCoreApplication::translate("batch", "无法创建输出文件夹 %1：%2").arg(folder, why));
}

bool isOutputFolder(const QString &outdir, const QString &folder)
{
    const QString root = outdir.trimmed();
    // cleanPath drops the final slash first, since fileName() of "a/outdir/" would be empty. With
    // a blank text a folder of this name matches at any depth.
    if (root.isEmpty())
        return QFileInfo(QDir::cleanPath(folder)).fileName() == u"outdir";
    return fileKey(folder) == fileKey(root);
}

// With outdir "/out" and basedir "/in/", the source "/in/a/b.jpg" has the folder "/in/a/", keeps
// "a/" and goes to "/out/a/". The slash ending basedir matters: "/in" would also match "/inner/".
// An empty basedir matches nothing, so the outputs land directly in outdir.
QString outputFolder(const QString &outdir, const QString &basedir, const QString &source)
{
    const QString root = outdir.trimmed();
    if (root.isEmpty())
        return folderPart(source) + QStringLiteral("outdir/");
    const QString folder = folderPart(source);
    const QString relative = startsWithAsciiInsensitive(folder, basedir) ? folder.mid(basedir.size()) : QString();
    return withSlash(root) + relative;
}

// "#ff8000" gives 255, 128, 0. Callers use the empty vector as the sign of a bad colour, so a
// valid one must always hold its three values.
std::vector<double> parseColour(const QString &text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    bool ok = hex.size() == 6;
    const uint value = ok ? hex.toUInt(&ok, 16) : 0;
    if (!ok)
        return {};
    return {double((value >> 16) & 0xFF), double((value >> 8) & 0xFF), double(value & 0xFF)};
}

QString sourceExtension(const QString &source)
{
    const qsizetype dot = source.lastIndexOf(u'.');
    return (dot < 0 ? source : source.mid(dot + 1)).toLower();
}

// The folder is cut off first, so a dot in a folder's name does not count: "/a.b/file" gives
// "file". Only the last extension goes: "a.tar.gz" gives "a.tar".
QString baseName(const QString &path)
{
    const QString name = path.mid(folderPart(path).size());
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace pixvane
