/* flipset: builds animated GIF files from single pictures and takes them apart
 * again, without decoding a picture.
 *
 * Each call is one run of the tool: it reads and writes the same files and
 * hands back the same report as `flipset` on the command line, byte for byte.
 * Runs share nothing, so several may go on at once on different threads, each
 * with its own files. The library installs no signal handler and never ends
 * the process: a write past a file size limit (SIGXFSZ) or into a pipe without
 * a reader (SIGPIPE) fails and is reported as any other failed write, and the
 * calling thread's signal mask is as it was when the call returns. */
#ifndef FLIPSET_H
#define FLIPSET_H

#include <stddef.h>

/* What the shared library exports: these functions, and nothing else of it. */
#if defined(__GNUC__) && !defined(_WIN32)
#define FLIPSET_API __attribute__((visibility("default")))
#else
#define FLIPSET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flipset_report {
    int status;     /* the exit status the tool would end with: 0, 1 or 2 */
    int code;       /* the report's code; 0 after "no errors", 36 when out of memory */
    int line;       /* the control-file line the report names */
    char text[160]; /* the report exactly as the tool prints it, newlines included */
} flipset_report;

/* Splits the GIF at `input_path` into "_000_.gif", "_001_.gif", ... and the
 * control file "_000_.ctr", written into `directory` (NULL for the current
 * one). Returns report->status. */
FLIPSET_API int flipset_split(const char* input_path, const char* directory,
                              flipset_report* report);

/* Assembles the animation that the control file at `control_path` describes
 * onto `output_path`. The header and frame GIFs that the control file names by
 * relative paths are looked for in `directory` (NULL for the current one);
 * `control_path` and `output_path` are taken as given. Returns report->status. */
FLIPSET_API int flipset_assemble(const char* control_path, const char* output_path,
                                 const char* directory, flipset_report* report);

/* The library's version, "MAJOR.MINOR.PATCH". */
FLIPSET_API const char* flipset_version(void);

/* ---- Runs in memory ----
 * The same runs on bytes the caller holds: the same reader, writer and modes,
 * the same files and reports, byte for byte, with no file system in between.
 * A name in a control file reaches only the files of the set it is given:
 * never a device, a folder or anything else of the system's. */

/* A set of named files held in memory: what a split leaves, or the GIFs an
 * assembly's control file names. Names are compared byte for byte, so
 * "a.gif" and "./a.gif" are different files. Each name is there once. */
typedef struct flipset_files flipset_files;

/* A new, empty set, or NULL when out of memory. */
FLIPSET_API flipset_files* flipset_files_new(void);
/* Frees the set and every file in it; NULL is allowed. */
FLIPSET_API void flipset_files_free(flipset_files* files);
/* Adds `size` bytes from `data` as the file `name`, replacing a file of that
 * name. With `data` NULL the bytes are zero, for the caller to fill in through
 * the pointer returned. Returns the set's own copy of the bytes (not NULL for
 * size 0), or NULL when out of memory or `files` or `name` is NULL. */
FLIPSET_API unsigned char* flipset_files_add(flipset_files* files, const char* name,
                                             const void* data, size_t size);
/* Adds the `size` bytes at `data` as the file `name` without copying them,
 * replacing a file of that name: runs read them where they are, so they must
 * stay alive and unchanged until the set is freed or the file replaced. The
 * set never changes or frees them. Returns 0; -1 when out of memory or
 * `files` or `name` is NULL (or `data` is, with a size). */
FLIPSET_API int flipset_files_lend(flipset_files* files, const char* name, const void* data,
                                   size_t size);
/* How many files there are; a split lists them in the order it wrote them. */
FLIPSET_API size_t flipset_files_count(const flipset_files* files);
/* The name and the bytes of file `index` (0 to count - 1); NULL (and a size
 * of 0) for an index out of range. Valid until the set changes or is freed. */
FLIPSET_API const char* flipset_files_name(const flipset_files* files, size_t index);
FLIPSET_API const unsigned char* flipset_files_data(const flipset_files* files, size_t index,
                                                    size_t* size);

/* Splits the GIF in `gif` (`size` bytes) as flipset_split does, into `files`:
 * "_000_.gif", "_001_.gif", ... and "_000_.ctr", each added as the tool would
 * write it (after a failure too, the frames so far). `loop_count`, unless NULL,
 * gets the loop count of the input's own looping extension, or -1 when it has
 * none; the control file says 0 whatever it was, as the tool writes it.
 * Returns report->status. */
FLIPSET_API int flipset_split_memory(const void* gif, size_t size, flipset_files* files,
                                     int* loop_count, flipset_report* report);

/* Assembles the animation that the control text (`control_size` bytes) describes
 * from the GIFs in `files`, as flipset_assemble does. On success *gif gets
 * the animation (free it with flipset_free) and *gif_size its size; on failure
 * *gif is NULL. Returns report->status. */
FLIPSET_API int flipset_assemble_memory(const void* control, size_t control_size,
                                        const flipset_files* files, unsigned char** gif,
                                        size_t* gif_size, flipset_report* report);

/* Frees what a flipset_ call handed over to the caller; NULL is allowed. */
FLIPSET_API void flipset_free(void* pointer);

/* ---- The animation as data ----
 * A control file's records, read by the reader the assembler itself uses, so
 * the numbers are exactly those it will write. Names hold at most 256 bytes. */
typedef struct flipset_header {
    char filename[257];
    int sizex, sizey, background, ratio, loopcount;
    int line; /* the control-file line where the record's name stands */
} flipset_header;

typedef struct flipset_frame {
    char filename[257];
    int posx, posy, localcolor, disposal, input, delay, transpar;
    int line;
} flipset_frame;

typedef struct flipset_animation {
    flipset_header header;
    size_t frame_count;
    flipset_frame* frames;
} flipset_animation;

/* Reads a control text into records. On success *animation gets them (free
 * with flipset_animation_free); on failure it is NULL and the report is the
 * one the assembler would give for the same text at the same place
 * (a number it cannot read, a name too long, a record cut short). A header
 * with no frames is an animation of none. Returns report->status. */
FLIPSET_API int flipset_parse(const void* control, size_t control_size,
                              flipset_animation** animation, flipset_report* report);

/* Frees records made by flipset_parse or built by the caller with
 * flipset_animation_new; NULL is allowed. */
FLIPSET_API void flipset_animation_free(flipset_animation* animation);

/* Records for `frame_count` frames, all zero, for the caller to fill in;
 * NULL when out of memory. */
FLIPSET_API flipset_animation* flipset_animation_new(size_t frame_count);

/* Writes records as the control file's columns, with the two heading lines,
 * exactly as a split lists an animation. *text gets the text (free it with
 * flipset_free; it is also terminated by a zero byte) and *size its length.
 * Returns 0; -1 when out of memory; or, with *text NULL, 1 + the number of
 * the first record whose name no control file can hold (empty, longer than
 * 256 bytes, or with a blank, a control character or ';'), the header being
 * record 0. */
FLIPSET_API int flipset_format(const flipset_animation* animation, char** text, size_t* size);

/* A NULL path is refused as the tool refuses a wrong argument count: status 2
 * and the usage report. A NULL report is refused with status 2 alone. */

/* The code of a call that could not get the memory for its run: status 1 and
 * "\nerror in line 1 (36)  not enough memory\n". No file is touched. */
#define FLIPSET_OUT_OF_MEMORY 36

#ifdef __cplusplus
}
#endif

#endif /* FLIPSET_H */
