#pragma once

#include <QString>
#include <QStringList>

namespace pixvane {

// The three jobs, in tab order.
enum class Job { Compress = 0, Merge = 1, Cut = 2 };

// Everything a batch run reads from the window, copied out of the widgets
// before the run starts so that workers never touch them.
struct JobOptions {
    Job job = Job::Compress;
    QStringList list;               // the file list, one path per element (see splitList)
    bool keepSize = false;          // compress at own size ("按原始比例转换格式")
    int resizeMode = 0;             // 0 by width, 1 by height, 2 by ratio
    QString sizeText = QStringLiteral("480");
    QString format = QStringLiteral("jpg"); // as typed; trimmed and lower-cased by the run
    int quality = 90;
    QString mergeName = QStringLiteral("合并.jpg"); // not translated: pixvane-batch's default, which scripts rely on
    bool unify = false;
    bool fixedHeight = false;       // cut strips of countText pixels instead of countText parts
    QString countText = QStringLiteral("0");
    QString outdir;                 // empty: "outdir/" beside each source
    bool deleteSources = false;

    QString converterDir;           // where the external WebP converter may lie (the program folder)
    int converterTimeoutMs = 120000;
    int threads = 0;                // 0: one per core
};

} // namespace pixvane
