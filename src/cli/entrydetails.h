#pragma once

#include "batch/joboptions.h"
#include "batch/runner.h"
#include "batch/runplan.h"
#include "util/language.h"

#include <QLocale>
#include <QString>

namespace pixvane::cli {

// The language of the result lines when --lang does not choose: the locale's
// interface language, as for the window; but the C (POSIX) locale, which
// names no language, keeps the source texts, as gettext does: Chinese, the
// lines scripts read (cron, services and containers run in it).
Language resultLanguage(const QLocale &locale);

// What --verbose tells after an entry's lines, the decisions the run took
// for it: "  → out/a.jpg · 480×360 · 新文件 (--existing auto) · 质量 90 ·
// 不保留元数据". planned is the entry's place in the run's plan (nullptr for
// the merged file). Empty for an entry that wrote nothing.
QString entryDetails(const EntryResult &result, const PlannedEntry *planned, const RunPlan &plan,
                     const JobOptions &options);

// The line --quiet prints for an entry that failed: its source and reason,
// as a failure line of the run reads.
QString failureText(const EntryResult &result);

} // namespace pixvane::cli
