#include "checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool same_report(const flipset_report& a, const flipset_report& b) {
    return a.status == b.status && a.code == b.code && a.line == b.line &&
           std::strcmp(a.text, b.text) == 0;
}

bool same_records(const flipset_animation& a, const flipset_animation& b) {
    const flipset_header& x = a.header;
    const flipset_header& y = b.header;
    if (std::strncmp(x.filename, y.filename, sizeof x.filename) != 0 || x.sizex != y.sizex ||
        x.sizey != y.sizey || x.background != y.background || x.ratio != y.ratio ||
        x.loopcount != y.loopcount || a.frame_count != b.frame_count)
        return false;
    for (std::size_t i = 0; i < a.frame_count; ++i) {
        const flipset_frame& f = a.frames[i];
        const flipset_frame& g = b.frames[i];
        if (std::strncmp(f.filename, g.filename, sizeof f.filename) != 0 || f.posx != g.posx ||
            f.posy != g.posy || f.localcolor != g.localcolor || f.disposal != g.disposal ||
            f.input != g.input || f.delay != g.delay || f.transpar != g.transpar)
            return false;
    }
    return true;
}

namespace {

const std::uint8_t header[] = {'G',  'I', 'F', '8', '9', 'a', 4,   0,   2,   0,
                               0x80, 1,   0,   0,   0,   0,   255, 255, 255, 0x3B};
const std::uint8_t frame[] = {'G', 'I', 'F', '8', '9',  'a',  2,    0,    1,    0,    0x80, 0,
                              0,   0,   0,   0,   255,  0,    0,    0x2C, 0,    0,    0,    0,
                              2,   0,   1,   0,   0x00, 0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
const std::uint8_t local[] = {'G',  'I', 'F',  '8',  '9',  'a',  2,    0,    1,    0,    0x80,
                              0,    0,   0,    0,    0,    255,  0,    0,    0x21, 0xFE, 0x02,
                              'h',  'i', 0x00, 0x21, 0xF9, 0x04, 0x09, 0x0A, 0x00, 0x01, 0x00,
                              0x2C, 0,   0,    0,    0,    2,    0,    1,    0,    0xC0, 1,
                              2,    3,   4,    5,    6,    0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};

}  // namespace

flipset_files* fixed_files() {
    flipset_files* files = flipset_files_new();
    require(files != nullptr && flipset_files_add(files, "h.gif", header, sizeof header) &&
                flipset_files_add(files, "f.gif", frame, sizeof frame) &&
                flipset_files_add(files, "l.gif", local, sizeof local),
            "a set of files");
    return files;
}

std::string assemble(const void* control, std::size_t size, const flipset_files* files,
                     flipset_report& report) {
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    int status = flipset_assemble_memory(control, size, files, &gif, &gif_size, &report);
    require((status == 0) == (gif != nullptr), "an animation exactly when the run succeeds");
    std::string animation = gif == nullptr ? std::string()
                                           : std::string(reinterpret_cast<char*>(gif), gif_size);
    flipset_free(gif);
    return animation;
}
