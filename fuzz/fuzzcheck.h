#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A property every input must keep; a broken one ends the run like a crash,
// so that libFuzzer saves the input.
#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property broken: %s (%s) at %s:%d\n", #condition,                \
                         qPrintable(QString(what)), __FILE__, __LINE__);                           \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// A scratch folder for the inputs that go through a file: in memory
// (/dev/shm) where there is such a folder, as the run writes thousands of files.
inline QString scratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/pixvane-fuzz-XXXXXX");
}
