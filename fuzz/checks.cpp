/*
 * Helpers that let the in-memory fuzz targets drive the C API and abort at the first broken
 * promise. The wrappers that produce output check that a result pointer is non-null exactly when
 * the status is FLIPSET_OK. They copy any text or GIF the library returns into a std::string and
 * free the library's buffer, so callers never hold library memory. Every failed check ends in
 * require, which prints what was expected and aborts. The comparison helpers compare reports and
 * record sets through the getters alone.
 */
#include "checks.h"

#include "fixed_gifs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Texts are compared by their characters with strcmp, so two reports with separate buffers still
// match when their messages read the same.
bool same_report(const flipset_report& a, const flipset_report& b) {
    return a.status == b.status && a.code == b.code && a.line == b.line &&
           std::strcmp(a.text, b.text) == 0;
}

namespace {

// Compared on record 0 only; the loop count is among them here.
const flipset_field header_fields[] = {FLIPSET_SIZEX, FLIPSET_SIZEY, FLIPSET_BACKGROUND,
                                       FLIPSET_RATIO, FLIPSET_LOOPCOUNT};
// Compared on records 1 to the frame count only.
const flipset_field frame_fields[] = {FLIPSET_POSX,  FLIPSET_POSY,  FLIPSET_LOCALCOLOR,
                                      FLIPSET_DISPOSAL, FLIPSET_INPUT, FLIPSET_DELAY,
                                      FLIPSET_TRANSPAR};

}  // namespace

bool same_records(const flipset_animation* a, const flipset_animation* b) {
    std::size_t frames = flipset_frame_count(a);
    if (frames != flipset_frame_count(b))
        return false;
    // The bound is inclusive because record 0 is the header and the frames are 1 to frames: two
    // frames mean records 0, 1 and 2.
    for (std::size_t record = 0; record <= frames; ++record) {
        if (std::strcmp(flipset_get_name(a, record), flipset_get_name(b, record)) != 0)
            return false;
        // The record test sits inside each loop, so the header fields are never read on a frame
        // record, and the frame fields are never read on the header.
        for (flipset_field field : header_fields)
            if (record == 0 && flipset_get(a, record, field) != flipset_get(b, record, field))
                return false;
        for (flipset_field field : frame_fields)
            if (record > 0 && flipset_get(a, record, field) != flipset_get(b, record, field))
                return false;
    }
    return true;
}

std::string format(const flipset_animation* animation) {
    char* text = nullptr;
    std::size_t size = 0;
    flipset_report report;
    int status = flipset_format(animation, &text, &size, &report);
    // A failed format must give no text, and a successful one must give some.
    require((status == FLIPSET_OK) == (text != nullptr), "a text exactly when format succeeds");
    // The string is built from the returned size rather than from a terminator, so it keeps any
    // zero bytes. A failure gives "", which the caller cannot tell apart from an empty formatted
    // text.
    std::string formatted = text == nullptr ? std::string() : std::string(text, size);
    flipset_free(text);
    return formatted;
}

int split_checked(const std::uint8_t* gif, std::size_t size, flipset_files* files,
                  flipset_animation** animation, flipset_report& report) {
    int status = flipset_split_memory(gif, size, nullptr, files, animation, &report);
    // The returned status must equal the one in the report and be no greater than FLIPSET_FAILED.
    require(status == report.status && status <= FLIPSET_FAILED, "the split's status");
    // This reads *animation, so the caller must pass a pointer to a pointer, not null.
    require((*animation != nullptr) == (status == FLIPSET_OK), "records exactly on success");
    return status;
}

flipset_files* new_files() {
    flipset_files* files = nullptr;
    // The creation must succeed and must also give a set.
    require(flipset_files_new(&files, nullptr) == FLIPSET_OK && files != nullptr, "a set of files");
    return files;
}

flipset_files* fixed_files() {
    flipset_files* files = new_files();
    using namespace fixed_gifs;
    // Each add must return 0. The names are the ones that control texts and fuzz_edits refer to.
    require(flipset_files_add(files, "h.gif", header, sizeof header, nullptr, nullptr) == 0 &&
                flipset_files_add(files, "f.gif", frame, sizeof frame, nullptr, nullptr) == 0 &&
                flipset_files_add(files, "l.gif", local, sizeof local, nullptr, nullptr) == 0,
            "files added");
    return files;
}

namespace {

// Shared by both assemble overloads: it checks the pairing of the status and the output, copies
// the output, then frees it.
std::string take(int status, unsigned char* gif, std::size_t gif_size) {
    require((status == FLIPSET_OK) == (gif != nullptr), "an animation exactly when the run succeeds");
    std::string animation = gif == nullptr ? std::string()
                                           : std::string(reinterpret_cast<char*>(gif), gif_size);
    flipset_free(gif);
    return animation;
}

}  // namespace

std::string assemble(const void* control, std::size_t size, const flipset_files* files,
                     flipset_report& report) {
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    // Null options: no progress callback, so nothing can stop the assembly.
    int status = flipset_assemble_memory(control, size, files, nullptr, &gif, &gif_size, &report);
    return take(status, gif, gif_size);
}

std::string assemble(const flipset_animation* animation, const flipset_files* files,
                     flipset_report& report) {
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    int status = flipset_assemble_records(animation, files, nullptr, &gif, &gif_size, &report);
    return take(status, gif, gif_size);
}

flipset_report assembles(const flipset_animation* animation, const flipset_files* files) {
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    flipset_report report;
    int status = flipset_assemble_records(animation, files, nullptr, &gif, &gif_size, &report);
    // The same pairing as take, but the bytes are freed without being copied.
    require((status == FLIPSET_OK) == (gif != nullptr),
            "an animation exactly when the run succeeds");
    flipset_free(gif);
    return report;
}
