// sniffformat on arbitrary bytes: one of the known names or empty, decided by
// the first two bytes alone.
#include "fuzzcheck.h"
#include "imaging/formats.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace pixvane::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList known{
        QStringLiteral("bmp"), QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("pcx"),
        QStringLiteral("png"), QStringLiteral("psd"),  QStringLiteral("ras"), QStringLiteral("sgi"),
        QStringLiteral("tiff"), QStringLiteral("webp")};

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString format = sniffformat(bytes);
    FUZZ_CHECK(format.isEmpty() || known.contains(format), format);
    FUZZ_CHECK(size >= 2 || format.isEmpty(), format);
    FUZZ_CHECK(sniffformat(bytes.left(2)) == format, format);
    return 0;
}
