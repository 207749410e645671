#pragma once

#include "batch/joboptions.h"
#include "util/result.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pixvane {

// What the run checks before it starts. A toast for an empty list, a message
// box (caption "友情提示") for bad values.
struct JobCheck {
    enum Kind { Ok, Toast, MessageBox } kind = Ok;
    QString text;
};

// Non-empty lines of the list.
int getpronums(const QString &listText);

// The list as the run uses it: trimmed of blanks and line breaks at both ends.
QString trimList(const QString &listText);

// The lines of a list text (LF or CR LF), as JobOptions::list holds them.
QStringList splitList(const QString &listText);

// The list without blank entries at its start and end.
QStringList trimmedList(const QStringList &list);

JobCheck checkJob(const JobOptions &options);

// The name pattern of compress outputs (JobOptions::namePattern): text and the
// placeholders {name} (the source's base name), {ext} (its extension),
// {width} and {height} (the output's size in pixels), {n} (the entry's
// number in the list, from 1) and {date} (the source's date as YYYY-MM-DD).
struct NameFields {
    QString name;
    QString ext;
    int width = 0;
    int height = 0;
    int n = 0;
    QString date;
};
enum class NamePatternProblem { None, Empty, Separator, Unknown };
// What is wrong with a pattern; *unknown gets the first unknown placeholder.
NamePatternProblem namePatternProblem(const QString &pattern, QString *unknown = nullptr);
QString expandNamePattern(const QString &pattern, const NameFields &fields);
// The pattern a compress run names its outputs by: the one asked, or
// "{name}", or "{name}_{width}" with several sizes.
QString effectiveNamePattern(const JobOptions &options);
// The sizes and formats a compress run writes each source in (at least one of each).
QList<QSize> compressSizes(const JobOptions &options);
QStringList compressFormats(const JobOptions &options);
// A list of sizes as typed, comma-separated: "480,960", or boxes "800x600,1600x1200"
// for a fit (mode 3). False when one of them is no size of 1 or more.
bool parseSizeList(const QString &text, int mode, QList<QSize> *sizes);
// A list of formats as typed, comma-separated, trimmed and lower-cased.
QStringList parseFormatList(const QString &text);

// Sources whose outputs would be smaller than minSide pixels on a side (a
// resize by width, height or divisor, or strips of a cut), found from their
// headers. Reading stops after budgetMs so a long list never holds the
// caller; partial then says not every source was looked at.
struct TinyOutputs {
    int count = 0;      // sources found
    QString example;    // the first of them
    int width = 0;      // and its output size
    int height = 0;
    bool partial = false;
};
TinyOutputs findTinyOutputs(const JobOptions &options, int minSide = 16, int budgetMs = 400);

// The files of a run, in list order. A folder line gives the files directly
// inside it, in natural name order ("p2" before "p10"); `basedir` is the folder of the first line that gives an entry.
// A line is taken as it stands when it names something that exists, trimmed
// otherwise; file names inside a folder are kept as they are.
// A file whose name is not valid in the system's encoding (a name made on
// another system) cannot be named again from its decoded text: it is listed
// with its bytes escaped ("bad\xFF.jpg"), flagged, and never opened.
struct ExpandedList {
    QStringList entries;
    QString basedir;        // ends with '/', or empty
    QStringList bases;      // per entry: the folder its outputs' sub-folders are relative to
    QList<bool> unreadable; // per entry: the name could not be decoded
};
ExpandedList expandList(const QStringList &list, const QStringList &lineBases = {},
                        const QList<bool> &lineUndecodable = {});

// The bytes of a file name as text, bytes that are not valid UTF-8 escaped as "\xNN".
QString escapedName(const QByteArray &native);

// True when path names a file by bytes that its text cannot give back.
bool isUndecodable(const QByteArray &native);

// True when folder is where a run with this output folder text writes: the
// output folder itself, or, for a blank text, an "outdir" folder beside the
// sources. A folder scan for a run leaves these out.
bool isOutputFolder(const QString &outdir, const QString &folder);

// Folder the outputs of source go to: outdir plus the source's folder relative
// to basedir, or "outdir/" beside the source when outdir is blank. A source
// outside basedir goes to the root of outdir.
QString outputFolder(const QString &outdir, const QString &basedir, const QString &source);

// A folder for outputs, made when missing; fails saying why (a file in the
// way, no permission, a name too long, a full disk).
Result makeOutputFolder(const QString &folder);

// The colour of "#rrggbb" (or "rrggbb") as red, green, blue; empty when the
// text is no such colour.
std::vector<double> parseColour(const QString &text);

// Text after the last dot of the path, lower-cased (the whole path without one).
QString sourceExtension(const QString &source);

// File name of a path without its last extension.
QString baseName(const QString &path);

} // namespace pixvane
