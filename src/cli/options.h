#pragma once

#include "batch/joboptions.h"
#include "util/language.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <variant>

namespace pixvane::cli {

// What a pixvane-batch command line asks for: the job's options, parsed and
// checked option by option (a wrong value is refused naming its option),
// and how the run is to be told.
struct CliRequest {
    enum Action { Run, DryRun, Help, Version, ListPresets };
    Action action = Run;
    JobOptions options;
    QStringList paths;        // the PATH arguments, as given
    bool recursive = false;
    bool quiet = false;
    bool verbose = false;
    bool jsonSummary = false;
    Language language = Language::Chinese; // of the result lines
    QString text;             // Help, Version, ListPresets: what to print
};

// A command line that cannot run: what is wrong, naming the option.
struct UsageError {
    explicit UsageError(QString text) : message(std::move(text)) {}
    QString message;
};

// The request of arguments (the program's name first, as
// QCoreApplication::arguments() gives them). programDir is the program's
// folder: its external converter and its settings (presets, water.ini).
// Reads nothing but the presets file, when --preset or --list-presets asks.
std::variant<CliRequest, UsageError> parseOptions(const QStringList &args, const QString &programDir);

} // namespace pixvane::cli
