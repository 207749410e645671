#pragma once

#include "util/apppaths.h"

#include <QString>
#include <QStringList>

namespace pixvane {

// The parts of start-up that touch the disk, kept apart from the window so
// that tests can point them at temporary folders.
namespace startup {

// Tries to write the probe file into appdir. Writable exactly when the probe
// exists afterwards; the probe is then removed.
bool probeWritable(const QString &appdir);

// Folders the program moves to when its own folder cannot be written, in the
// order they are tried (each ends with '/').
QStringList relocationCandidates();

// Makes folder and folder + "config/"; true when both exist. Writes nothing else.
bool preparedir(const QString &folder);

// The program's own files, copied from appdir into folder when present there
// and missing in folder (existing files are never overwritten).
QStringList programFiles();
void copyfiles(const QString &appdir, const QString &folder);

// The trimmed text of appdir + "isbd.txt", its lines joined; empty without it.
QString readIsbd(const QString &appdir);

// File names of our programs in the program folder.
QString mainProgramName();      // "pixvane" + the executable suffix
QString supersededProgramName(); // "corvelpixvane" + the executable suffix

// Desktop entry values: desktopString() applies the escapes of a string
// value (\\, \n, \t, \r, a leading \s); desktopExec() gives the Exec value
// that starts program with no arguments: the argument quoted as the format
// asks, then escaped as a string, so that a reader that undoes both gets the
// path back whatever characters it holds.
QString desktopString(const QString &value);
QString desktopExec(const QString &program);

// Writes the desktop shortcut "TalmoreVarnelo" for the program exe into
// desktopFolder (a freedesktop launcher on Linux), replacing an older one.
// Its icon is themeIcon (an installed program's icon in the theme), or the
// program file itself when that is empty. Returns the file written, or an
// empty text with the reason in error.
QString createDesktopShortcut(const QString &exe, const QString &desktopFolder, QString *error,
                              const QString &themeIcon = {});

} // namespace startup
} // namespace pixvane
