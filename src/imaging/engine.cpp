#include "imaging/engine.h"

#include <QCoreApplication>

#include <malloc.h>
#include <sys/resource.h>

#include <mutex>

// libvips' switch of its run-time compiled loops (vips/vector.h, which
// needs liborc's headers and build flags to include).
extern "C" void vips_vector_set_enabled(gboolean enabled);

namespace pixvane::imaging {

QString vipsError(const vips::VError &e)
{
    QString text = QString::fromUtf8(e.what()).trimmed();
    vips_error_clear();
    return text.replace(u'\n', u' ');
}

void ensureEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray argv0 = QCoreApplication::instance()
                                     ? QCoreApplication::applicationFilePath().toLocal8Bit()
                                     : QByteArray("pixvane");
        if (VIPS_INIT(argv0.constData()) != 0)
            qFatal("libvips failed to start: %s", vips_error_buffer());
        // One worker per pipeline: batches run entries side by side instead.
        // (With several workers, libvips 8.14 sometimes lets a truncated
        // JPEG through as grey instead of failing the read.)
        vips_concurrency_set(1);
        // No run-time compiled (ORC) inner loops: liborc 0.4.33 frees the
        // code of programs that threads drop at the same time twice now and
        // then ("double free or corruption" in orc_code_free), and with the
        // operation cache off every resize builds and drops its programs.
        // The plain C loops cost a few per cent on large resizes.
        vips_vector_set_enabled(FALSE);
#ifdef Q_OS_LINUX
        // A merge keeps every source open while it streams them: allow as
        // many files as the system lets us. Fewer malloc arenas keep the
        // memory of parallel entries from fragmenting.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        mallopt(M_ARENA_MAX, 2);
#endif
        // Warnings go to a log shared by every thread and name no file;
        // failures are reported per entry instead.
        if (qEnvironmentVariableIsEmpty("PIXVANE_VIPS_WARNINGS"))
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
    });
}

} // namespace pixvane::imaging
