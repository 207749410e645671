// sniffformat on arbitrary bytes: one of the known names or empty, decided by
// the first two bytes alone. sniffContent: sniffformat's answer when it has
// one, otherwise "heif", "avif", "jxl" or empty, decided by the first 16 bytes.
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

    const QString content = sniffContent(bytes);
    if (!format.isEmpty())
        FUZZ_CHECK(content == format, content);
    else
        FUZZ_CHECK(content.isEmpty() || content == u"heif" || content == u"avif" || content == u"jxl", content);
    FUZZ_CHECK(sniffContent(bytes.left(16)) == content, content);
    return 0;
}
