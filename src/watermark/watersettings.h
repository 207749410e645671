#pragma once

#include "util/result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pixvane {

// The watermark design kept in "water.ini", section "WTConf". Colours are
// window colour values: red + green * 256 + blue * 65536.
struct WaterSettings {
    int fontsize = 40;     // text size in pixels
    int distance = 10;     // text margin
    int position = 5;      // text place 1..9
    int picposition = 13;  // logo place 10..18
    bool isbold = false;   // bold text
    bool isxx = false;     // italic text
    bool isxhx = false;    // underlined text
    bool isscx = false;    // struck-out text
    bool isfontwater = false;
    bool ispicwater = false;
    int alpha = 10;        // logo opacity 0..10
    int picdistance = 0;   // logo margin
    int fontalpha = 255;   // text opacity 0..255 (shadow included)
    QString logo;          // logo path; empty: the default logo
    bool isfd = false;     // text shadow
    QString fonttype = QStringLiteral("宋体"); // not translated: a font family (SimSun)
    QString text;
    quint32 color1 = 0x000000; // text colour
    quint32 color2 = 0xFFFFFF; // shadow colour
    int yysize = 1;        // shadow offset
    int pxx = 0;           // horizontal correction of the measured text box
    int pxy = 0;           // vertical correction of the measured text box
    int angle = 0;         // text turned by degrees, counter-clockwise, about its box's centre
    bool tile = false;     // text repeated over the whole picture (position and margins unused)

    bool operator==(const WaterSettings &) const = default;
};

// The section of the settings file and the keys in the order they are
// written (a new file lists them in this order).
inline const QString kWaterSection = QStringLiteral("WTConf");
QStringList waterKeys();

// Colour texts: a colour's name when it has one ("clBlack", "clWhite", ...),
// otherwise "$" and eight hexadecimal digits 00BBGGRR.
QString colorToText(quint32 colour);
// Accepts a colour name (any case), "$" + hexadecimal digits, "0x" +
// hexadecimal digits or a decimal number. nullopt for anything else and for
// values that are not a plain RGB colour (above $00FFFFFF or negative).
std::optional<quint32> textToColor(const QString &text);

// Settings read from a file, and what could not be read. A missing file or
// key reads as the default; a value that is not an integer too. A colour text
// that is neither a name nor a number keeps the default colour and is named
// in problems. A file that exists but cannot be read (a pipe or device at
// its path, no permission) reads as all defaults, fails `file` and is named
// in problems too.
struct WaterLoad {
    WaterSettings settings;
    QStringList problems;
    Result file;
};
WaterLoad loadWaterSettings(const QString &iniPath);

// Writes every key of settings to the file, in key order, in one save: the
// file is either fully updated or left as it was.
Result saveWaterSettings(const QString &iniPath, const WaterSettings &settings);

} // namespace pixvane
