/*
 * Turns the result of one entry, with the plan's decision for it, into the text lines of the
 * terminal program. The details line is built as a list of parts joined at the end, so a part that
 * cannot be told is left out without a stray separator. A null planned entry stands for the merged
 * file throughout and switches the decision and the metadata text to those of the merge.
 */
#include "cli/entrydetails.h"

#include "imaging/loader.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pixvane::cli {

Language resultLanguage(const QLocale &locale)
{
    // Tested before the general mapping, which would otherwise decide for the C locale as well.
    if (locale.language() == QLocale::C)
        return Language::Chinese;
    return languageForLocale(locale);
}

namespace {

// The switch has no default, so a compiler can warn when Target gains a value without a text; the
// empty string after it covers a value outside the enumeration.
QString decisionText(Target target)
{
    switch (target) {
    case Target::New: return QCoreApplication::translate("cli", "新文件");
    case Target::Rerun: return QCoreApplication::translate("cli", "替换本程序上次的输出");
    case Target::Replace: return QCoreApplication::translate("cli", "替换已有文件");
    case Target::InPlace: return QCoreApplication::translate("cli", "替换源文件本身");
    case Target::Renamed: return QCoreApplication::translate("cli", "同名文件已存在，另取新名");
    case Target::Skip: return QCoreApplication::translate("cli", "已存在，跳过");
    }
    return QString();
}

bool lossy(const QString &path)
{
    static const QStringList formats{"jpg", "jpeg", "webp", "avif", "jxl"};
    return formats.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

QString entryDetails(const EntryResult &result, const PlannedEntry *planned, const RunPlan &plan,
                     const JobOptions &options)
{
    // Also guards the calls of first() and last() below, which need a non-empty list.
    if (result.outputs.isEmpty() || result.status == EntryResult::Skipped)
        return QString();
    const QString &first = result.outputs.first();
    QStringList parts;
    parts.append(QStringLiteral("→ ") + first);
    // Several outputs are shown as a range: three pieces give the first path, an ellipsis, the
    // last path and the count 3.
    if (result.outputs.size() > 1)
        parts.back() += QStringLiteral(" … ") + result.outputs.last() + QStringLiteral(" (")
            + QCoreApplication::translate("cli", "%1 个文件").arg(result.outputs.size()) + u')';
    // Read back from the written file; if its header cannot be read, the line has no size.
    imaging::ImageInfo info;
    if (imaging::imageInfo(first, &info))
        parts.append(QStringLiteral("%1×%2").arg(info.width).arg(info.height));

    // The merge's inputs write only the JPEG copy of a WebP.
    const bool copyOnly = planned && options.job == Job::Merge;
    const Target target = !planned ? plan.mergeTarget : copyOnly ? planned->copyTarget : planned->target;
    QString decision = decisionText(target);
    if (!planned && plan.mergeParts.size() > 1) {
        // A merge split by height: each part has its own decision.
        QStringList each;
        for (const MergePart &part : plan.mergeParts)
            each.append(QFileInfo(part.output).fileName() + QStringLiteral(": ") + decisionText(part.target));
        decision = each.join(QStringLiteral(", "));
    }
    parts.append(decision + QStringLiteral(" (--existing ") + existingPolicyText(plan.policy) + u')');

    // The order matters, from the most specific case to the least. Kept source bytes have no
    // quality to tell; an automatic quality is named as such when its distance is known too, and
    // otherwise falls through to the later branches. With no quality in the result, a lossy
    // extension shows the one asked for, and a PNG shows none.
    if (result.keptSource)
        parts.append(QCoreApplication::translate("cli", "写入源文件的内容"));
    else if (result.quality >= 0 && result.distance >= 0 && options.autoDistance > 0)
        parts.append(QCoreApplication::translate("cli", "自动质量 %1，距离 %2").arg(result.quality).arg(result.distance, 0, 'f', 2));
    else if (result.quality >= 0 && options.maxKb > 0)
        parts.append(QCoreApplication::translate("cli", "质量 %1（按目标大小）").arg(result.quality));
    else if (result.quality >= 0)
        parts.append(QCoreApplication::translate("cli", "质量 %1").arg(result.quality));
    else if (lossy(first))
        parts.append(QCoreApplication::translate("cli", "质量 %1").arg(options.quality));

    // The merged file never takes the metadata of one of its sources.
    if (!options.keepExif || !planned)
        parts.append(QCoreApplication::translate("cli", "不保留元数据"));
    else if (options.keepGps)
        parts.append(QCoreApplication::translate("cli", "保留 EXIF 和 XMP（含 GPS 位置）"));
    else
        parts.append(QCoreApplication::translate("cli", "保留 EXIF 和 XMP（不含 GPS 位置）"));
    return QStringLiteral("  ") + parts.join(QStringLiteral(" · "));
}

QString failureText(const EntryResult &result)
{
    return result.source + QCoreApplication::translate("batch", "处理失败：") + result.reason;
}

} // namespace pixvane::cli
