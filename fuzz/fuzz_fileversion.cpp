// getfileversion's PE and ELF reader on arbitrary bytes: no crash, no read out
// of bounds, and the result is empty or a well-formed version; reading the
// same bytes from a file gives the same.
#include "fuzzcheck.h"
#include "util/fileversion.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace pixvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression wellFormed(QStringLiteral("^(\\d{1,5}(\\.\\d{1,5}){0,3})?$"));
    static QTemporaryDir dir(scratchTemplate());
    static const QString path = dir.filePath(QStringLiteral("program"));

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString version = fileVersionFromBytes(bytes);
    FUZZ_CHECK(wellFormed.match(version).hasMatch(), version);

    // Only the executables are worth the round through the disk.
    if (bytes.startsWith("MZ") || bytes.startsWith("\x7F" "ELF")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
        file.close();
        FUZZ_CHECK(getfileversion(path) == version, version);
    }
    return 0;
}
