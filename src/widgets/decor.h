#pragma once

#include "util/language.h"

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QStringList>

class QLabel;
class QLocale;
class QMessageBox;
class QPainter;
class QWidget;

namespace pixvane {

// Pieces the windows of both programs share.

// Sets a label's text colour through its palette.
void setTextColour(QLabel *label, const QColor &colour);

// A byte count as a progress bar value (the bar takes an int).
int progressValue(qint64 bytes);

// The blue picture on the left of the download and updater windows: the
// vendor's gradient, to draw a symbol and a caption on.
QPixmap sidePanel(const QSize &size);
// Its caption under the symbol, white and bold, centred across the panel.
void drawSideCaption(QPainter *painter, const QSize &size, const QString &caption, int pointSize);

// Opens box (window-modal) over window: centred on it, and no narrower than
// its title needs. A window not yet shown gets the box when it shows, so the
// box never lands where the window is not.
void openMessageOver(QMessageBox *box, QWidget *window);

// The width a top-level window needs for title to be read whole in the
// title bar, with room for the window manager's icon and buttons.
int titleWidth(const QWidget *window, const QString &title);

// Loads Qt's own translations for locale (dialog buttons, the file and
// folder pickers), replacing those loaded before. False when Qt has none
// for it (English needs none).
bool installQtTranslations(const QLocale &locale);

// Puts the interface in language: our catalogue and Qt's own (a Chinese
// desktop keeps its own variant of Chinese).
void applyLanguage(Language language);

// The note of an installed program: updates come from the package manager.
QString packageUpdateNote();

// What a window program does with its command line before anything else
// (no display needed): prints the version, the usage (its name, the
// description line, the options all window programs take) or a usage error
// and gives the exit code, or gives -1 to go on.
int handleProgramArguments(const QString &program, const QString &description, const QStringList &arguments);
// The language a window program runs in: --lang in arguments, else the
// setting "lang" in configini, else the desktop's locale.
Language programLanguage(const QStringList &arguments, const QString &configini);

} // namespace pixvane
