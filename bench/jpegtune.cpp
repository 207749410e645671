// A harness for tuning the JPEG encoder outside the application: encodes
// PNG photos at a list of qualities into OUT/q<Q>/<name>.jpg and prints the
// encoder's CPU seconds per megapixel. Built on its own (see jpegtune.sh);
// with PIXVANE_JPEG_TUNING defined the encoder's tunables can be set from
// the environment (PIXVANE_JPEG_<NAME>).
//
//   jpegtune OUT Q[,Q...] best|fast|std FILE.png...
#include "imaging/jpegenc/jpegenc.h"

#include <vips/vips8>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace je = pixvane::imaging::jpegenc;

// The metadata bytes of a photo's output in the application.
int metadata(const std::string &photo)
{
    const char *path = std::getenv("PIXVANE_JPEG_METADATA");
    if (!path)
        return 0;
    std::ifstream in(path);
    std::string name;
    int bytes = 0;
    while (in >> name >> bytes)
        if (name == photo)
            return bytes;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 5 || VIPS_INIT(argv[0])) {
        std::fprintf(stderr, "usage: jpegtune OUT Q[,Q...] best|fast|std FILE.png...\n");
        return 2;
    }
    const std::string out = argv[1];
    std::vector<int> qualities;
    std::stringstream qs(argv[2]);
    for (std::string q; std::getline(qs, q, ',');)
        qualities.push_back(std::atoi(q.c_str()));
    const std::string mode = argv[3];
    double cpu = 0, mp = 0;
    for (int i = 4; i < argc; ++i) {
        vips::VImage image = vips::VImage::new_from_file(argv[i]);
        if (image.bands() != 1)
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.has_alpha())
            image = image.flatten();
        std::size_t size = 0;
        void *pixels = image.write_to_memory(&size);
        je::Raster r;
        r.pixels = static_cast<const std::uint8_t *>(pixels);
        r.width = image.width();
        r.height = image.height();
        r.bands = image.bands();
        r.stride = std::size_t(r.width) * r.bands;
        const std::string name = std::filesystem::path(argv[i]).stem().string();
        for (int q : qualities) {
            je::Settings s;
            s.quality = q;
            s.jfif = false;
            // The application writes the metadata libvips' jpegsave would
            // (EXIF, XMP, ICC profile): PIXVANE_JPEG_METADATA names a file of
            // "photo bytes" lines, and segments of that size keep the byte
            // counts those of the bench.
            for (int left = metadata(name); left > 4;) {
                const int chunk = std::min(left, 60000);
                s.segments.push_back({0xEF, std::string(std::size_t(chunk - 4), '\0')});
                left -= chunk;
            }
            const auto flag = [](const char *name, bool value) {
                const char *v = std::getenv(name);
                return v ? std::atoi(v) != 0 : value;
            };
            s.trellis = flag("PIXVANE_JPEG_USE_TRELLIS", s.trellis);
            s.scanTrial = flag("PIXVANE_JPEG_USE_SCANTRIAL", s.scanTrial);
            s.chromaRefine = flag("PIXVANE_JPEG_USE_CHROMAREFINE", s.chromaRefine);
            s.deadZone = flag("PIXVANE_JPEG_USE_DEADZONE", s.deadZone);
            s.ownTables = flag("PIXVANE_JPEG_USE_OWNTABLES", s.ownTables);
            if (mode == "fast")
                s.mode = je::Mode::Fast;
            if (mode == "std") { // libjpeg's standard tables through the fast path
                s.mode = je::Mode::Fast;
                s.ownTables = false;
            }
            const std::clock_t t0 = std::clock();
            std::string error;
            const std::string jpg = je::encode(r, s, &error);
            cpu += double(std::clock() - t0) / CLOCKS_PER_SEC;
            mp += r.width * double(r.height) / 1e6;
            if (jpg.empty()) {
                std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
                return 1;
            }
            const std::string dir = out + "/q" + std::to_string(q);
            std::filesystem::create_directories(dir);
            std::ofstream(dir + "/" + name + ".jpg", std::ios::binary).write(jpg.data(), std::streamsize(jpg.size()));
        }
        g_free(pixels);
    }
    std::printf("cpu %.4f s per MP\n", cpu / mp);
    return 0;
}
