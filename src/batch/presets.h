#pragma once

#include "batch/joboptions.h"
#include "util/result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pixvane {

struct MainSettings;

// Named job settings ("预设"), kept in presets.ini beside config.ini, one
// section per name; config.ini never holds them. A preset is the job, the
// output format and quality, the size, the output options, the watermark
// choice, the merge and cut settings, the output folder, deleting the
// sources and the existing-file policy; never the file list.
//
// A section reads like this (every key is written; a key that is missing
// or cannot be read keeps the value the preset is laid over):
//
//   [网页 800]
//   job=compress            compress, merge or cut
//   format=webp
//   quality=82
//   auto-quality=0          butteraugli distance of the automatic quality; 0: fixed
//   keep-size=0
//   size-mode=width         width, height, ratio, fit, long-edge, short-edge
//   size=800
//   box-height=600          the height of the fit box
//   no-enlarge=1
//   no-larger=0
//   max-kb=0
//   keep-exif=0
//   keep-gps=0
//   progressive=0
//   jpeg-encoder=best       best or fast
//   png-palette=0
//   keep-dates=0
//   background=#ffffff
//   watermark=0
//   merge-name=合并.jpg
//   unify=0
//   direction=vertical      vertical or horizontal
//   columns=0               2 or more: a grid
//   gap=0
//   merge-background=       #rrggbb, empty: transparent
//   merge-max-height=0
//   cut=parts               parts or strip-height
//   cut-count=0
//   smart=0
//   max-height=0
//   out=                    empty: "outdir" beside each source
//   delete-sources=0
//   existing=auto           auto, replace, keep or skip
//
// Names compare without regard to case, as INI sections do.

// presets.ini in configdir (which ends with '/').
QString presetsFile(const QString &configdir);

// Why name cannot name a preset (empty, or a character a section name
// cannot hold: '[', ']', a line break); empty when it can. Blanks around
// a name do not count: a section name is read trimmed.
QString presetNameProblem(const QString &name);

// The names of the presets in file order; none when the file is missing,
// cannot be read or holds no section.
QStringList presetNames(const QString &file);

// The preset laid over base: the fields a preset holds come from the
// file, every other field (the file list, threads, ...) stays base's.
// Nothing when there is no preset of that name.
std::optional<JobOptions> loadPreset(const QString &file, const QString &name, const JobOptions &base = {});

// Writes options' preset fields under name (trimmed), replacing a preset
// of that name in place; every other preset and line stays.
Result savePreset(const QString &file, const QString &name, const JobOptions &options);
Result removePreset(const QString &file, const QString &name);

// The window's settings showing preset: settings with the preset's fields
// in the keys of config.ini (job tab, format, quality, size mode, ...).
MainSettings settingsWithPreset(MainSettings settings, const JobOptions &preset);

// A preset made for one job carries what the window shows for the others
// (its cut and merge settings, its automatic quality): those are cleared
// for options.job, where the run would refuse or ignore them.
void dropOtherJobsOptions(JobOptions *options);

} // namespace pixvane
