/* flipset: builds animated GIF files from single pictures and takes them apart
 * again, without decoding a picture.
 *
 * Each file or memory call is one run of the tool: it reads and writes the
 * same files and hands back the same report as `flipset` on the command line,
 * byte for byte. Runs share nothing, so several may go on at once on different
 * threads, each with its own files and records. The library installs no signal
 * handler and never ends the process: a write past a file size limit (SIGXFSZ)
 * or into a pipe without a reader (SIGPIPE) fails and is reported as any other
 * failed write, and the calling thread's signal mask is as it was when the
 * call returns. A thread that has made a call keeps the run's buffers (some
 * 600 KiB) for its next one; they are freed when the thread ends.
 *
 * One return convention: every call that can fail returns its status (the
 * exit status the tool would end with: FLIPSET_OK, FLIPSET_FAILED or
 * FLIPSET_USAGE) and, given a report, fills it in. A call given no report
 * still runs and returns its status. Calls that only look something up
 * (counts, names, fields) return it directly. */
#ifndef FLIPSET_H
#define FLIPSET_H

#include <stddef.h>

#define FLIPSET_VERSION_MAJOR 1
#define FLIPSET_VERSION_MINOR 0
#define FLIPSET_VERSION_PATCH 0
#define FLIPSET_VERSION_STRING "1.0.0"

/* What the shared library exports: these functions, and nothing else of it. */
#if defined(__GNUC__) && !defined(_WIN32)
#define FLIPSET_API __attribute__((visibility("default")))
#else
#define FLIPSET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Reports ---- */

/* A call's status. */
#define FLIPSET_OK 0     /* "no errors" */
#define FLIPSET_FAILED 1 /* a failure report */
#define FLIPSET_USAGE 2  /* the usage report: arguments the call cannot take */

/* Every report code. The tool's own (1 to 35) name the place that failed;
 * several places share a message. 36 and above come from the library only. */
enum flipset_code {
    FLIPSET_NO_ERRORS = 0,
    FLIPSET_E_USAGE = 1,               /* wrong argument count; a NULL argument */
    FLIPSET_E_OPEN_CONTROL = 3,        /* the control file cannot be opened */
    FLIPSET_E_CREATE_ANIMATION = 4,    /* the animation cannot be created */
    FLIPSET_E_OPEN_HEADER = 5,         /* the header GIF cannot be opened (or no name) */
    FLIPSET_E_HEADER_NOT_G = 6,        /* the header GIF's first byte is not 'G' */
    FLIPSET_E_HEADER_NOT_I = 7,        /* ... its second is not 'I' */
    FLIPSET_E_HEADER_NOT_F = 8,        /* ... its third is not 'F' */
    FLIPSET_E_OPEN_FRAME = 10,         /* a frame GIF cannot be opened */
    FLIPSET_E_FRAME_NOT_G = 11,        /* a frame GIF's first byte is not 'G' */
    FLIPSET_E_FRAME_NOT_I = 12,        /* ... its second is not 'I' */
    FLIPSET_E_FRAME_NOT_F = 13,        /* ... its third is not 'F' */
    FLIPSET_E_FRAME_NO_TABLE = 14,     /* a frame GIF has no global colour table */
    FLIPSET_E_FRAME_CONTROL = 15,      /* a frame GIF's graphic control block size is not 4 */
    FLIPSET_E_FRAME_NO_IMAGE = 16,     /* a frame GIF has no image where one must be */
    FLIPSET_E_SPLIT_OPEN = 17,         /* the GIF to split, or "_000_.ctr", cannot be opened */
    FLIPSET_E_INPUT_NOT_G = 18,        /* the GIF to split: first byte not 'G' */
    FLIPSET_E_INPUT_NOT_I = 19,        /* ... second not 'I' */
    FLIPSET_E_INPUT_NOT_F = 20,        /* ... third not 'F' */
    FLIPSET_E_INPUT_ENDS = 22,         /* the GIF to split ends where a block should start */
    FLIPSET_E_INPUT_CONTROL = 23,      /* its graphic control block size is not 4 */
    FLIPSET_E_EXTENSION_ENDS = 24,     /* a GIF ends inside an extension */
    FLIPSET_E_SPLIT_CREATE = 25,       /* a split's GIF cannot be created */
    FLIPSET_E_IMAGE_ENDS = 26,         /* a GIF ends inside image data */
    FLIPSET_E_TOO_MANY_PICTURES = 27,  /* a split on files passes 999 images */
    FLIPSET_E_UNKNOWN_TAG = 28,        /* the GIF to split has a block it does not know */
    FLIPSET_E_NAME_TOO_LONG = 29,      /* a control-file name over 256 bytes */
    FLIPSET_E_CONTROL_ENDS = 30,       /* the control file ends inside a record */
    FLIPSET_E_BAD_NUMBER = 31,         /* a control-file number that is no number */
    FLIPSET_E_WRITE = 32,              /* a GIF cannot be written completely */
    FLIPSET_E_WRITE_CONTROL = 33,      /* the control file cannot be written completely */
    FLIPSET_E_HEADER_ENDS = 34,        /* the header GIF ends inside its screen or colours */
    FLIPSET_E_INPUT_HEADER_ENDS = 35,  /* the GIF to split ends inside its screen or colours */
    FLIPSET_E_OUT_OF_MEMORY = 36,      /* a call could not get the memory it needs */
    FLIPSET_E_STOPPED = 37,            /* the progress callback asked the run to stop */
    FLIPSET_E_RANGE = 38,              /* a record's value that a GIF cannot hold */
    FLIPSET_E_NAME = 39,               /* a name no control file can hold, or that is there twice */
    FLIPSET_E_EDIT = 40                /* an edit's arguments do not fit the records */
};
/* The earlier name of code 36. */
#define FLIPSET_OUT_OF_MEMORY FLIPSET_E_OUT_OF_MEMORY

typedef struct flipset_report {
    int status;     /* FLIPSET_OK, FLIPSET_FAILED or FLIPSET_USAGE */
    int code;       /* a flipset_code; 0 after "no errors" */
    int line;       /* the control-file line the report names */
    char text[160]; /* the report exactly as the tool prints it, newlines included */
    /* For a refused record (codes 38 and 39): the record, 0 for the header
     * and 1 for the first frame, and the field's name ("delay", "filename");
     * -1 and "" otherwise. */
    long record;
    char field[16];
    /* After an edit: how many frames that draw over what was drawn before
     * them (FLIPSET_DEPENDS) now follow another picture than they did, or
     * lost the one they drew over; 0 when the edit kept every picture whole.
     * `record` then names the first of them (1 for the first frame). */
    size_t dependent;
    /* Room for what later versions report; zero. */
    long reserved[8];
} flipset_report;

/* How far a run has got: called after each frame, and within a long frame
 * every few megabytes. Returning non-zero stops the run cleanly: it ends with
 * code FLIPSET_E_STOPPED and leaves what a failure at that place leaves (a
 * split in memory: the files so far; an assembly: nothing). */
typedef int (*flipset_progress)(void* user_data, size_t frames_done, size_t bytes_done);

/* What a memory or records call may be asked besides its arguments. Set
 * `size` to sizeof(flipset_options) and everything else to zero for the
 * defaults; later versions add fields behind these. NULL: all defaults. */
typedef struct flipset_options {
    size_t size;
    flipset_progress progress;
    void* progress_data;
    /* An assembly from records leaves out the extensions the records keep. */
    int drop_extensions;
} flipset_options;

/* ---- Runs on files ---- */

/* Splits the GIF at `input_path` into "_000_.gif", "_001_.gif", ... and the
 * control file "_000_.ctr", written into `directory` (NULL for the current
 * one), as the tool does: at most 999 images (code 27 after the 999th). */
FLIPSET_API int flipset_split(const char* input_path, const char* directory,
                              flipset_report* report);

/* Assembles the animation that the control file at `control_path` describes
 * onto `output_path`. The header and frame GIFs that the control file names by
 * relative paths are looked for in `directory` (NULL for the current one);
 * `control_path` and `output_path` are taken as given. */
FLIPSET_API int flipset_assemble(const char* control_path, const char* output_path,
                                 const char* directory, flipset_report* report);

/* The library's version, "MAJOR.MINOR.PATCH", as FLIPSET_VERSION_STRING was
 * when it was built. */
FLIPSET_API const char* flipset_version(void);

/* ---- Files in memory ----
 * A set of named files held in memory: what a split leaves, or the GIFs an
 * assembly's control file names. Names are bytes, compared byte for byte, so
 * "a.gif" and "./a.gif" are different files; each name is there once. A name
 * in a control file reaches only the files of the set it is given: never a
 * device, a folder or anything else of the system's. */
typedef struct flipset_files flipset_files;

/* *files gets a new, empty set. */
FLIPSET_API int flipset_files_new(flipset_files** files, flipset_report* report);
/* Frees the set and every file in it; NULL is allowed. */
FLIPSET_API void flipset_files_free(flipset_files* files);
/* Adds `size` bytes from `data` as the file `name`, replacing a file of that
 * name. With `data` NULL the bytes are zero, for the caller to fill in through
 * *bytes (unless `bytes` is NULL), which stays valid until the set changes. */
FLIPSET_API int flipset_files_add(flipset_files* files, const char* name, const void* data,
                                  size_t size, unsigned char** bytes, flipset_report* report);
/* Takes `size` bytes at `data`, allocated with flipset_alloc, into the set as
 * the file `name` without copying them; the set frees them. On failure they
 * are freed too. */
FLIPSET_API int flipset_files_adopt(flipset_files* files, const char* name, void* data,
                                    size_t size, flipset_report* report);
/* Adds the `size` bytes at `data` as the file `name` without copying them,
 * replacing a file of that name: runs read them where they are, so they must
 * stay alive and unchanged until the set is freed or the file replaced. The
 * set never changes or frees them. A caller that holds its files already
 * (a binding's byte strings) saves a copy of every input this way. */
FLIPSET_API int flipset_files_lend(flipset_files* files, const char* name, const void* data,
                                   size_t size, flipset_report* report);
/* How many files there are; a split lists them in the order it wrote them. */
FLIPSET_API size_t flipset_files_count(const flipset_files* files);
/* The name and the bytes of file `index` (0 to count - 1); NULL (and a size
 * of 0) for an index out of range. Valid until the set changes or is freed. */
FLIPSET_API const char* flipset_files_name(const flipset_files* files, size_t index);
FLIPSET_API const unsigned char* flipset_files_data(const flipset_files* files, size_t index,
                                                    size_t* size);
/* The index of the file `name`, or (size_t)-1 when there is none. */
FLIPSET_API size_t flipset_files_find(const flipset_files* files, const char* name);

/* Memory for flipset_files_adopt, and freeing what a call handed over to the
 * caller (an animation's bytes, a control text); NULL is allowed. */
FLIPSET_API void* flipset_alloc(size_t size);
FLIPSET_API void flipset_free(void* pointer);

/* ---- The animation as records ----
 * What a GIF carried, as data: the control file's header and frame records,
 * read by the reader the assembler uses, and beside them what a control file
 * cannot say: the loop count of a split's input (play once included), its
 * extensions (comments, application extensions such as XMP or ICC profiles,
 * plain text) with their places, and facts about each frame read from its
 * block headers. An assembly from records writes all of it back.
 * Records are opaque: fields are read and set by name (flipset_field), so
 * later versions add fields without breaking callers. */
typedef struct flipset_animation flipset_animation;

typedef enum flipset_field {
    /* The header record (record 0). */
    FLIPSET_SIZEX = 1,  /* screen width; 0 or less keeps the header GIF's */
    FLIPSET_SIZEY,      /* screen height; 0 or less keeps the header GIF's */
    FLIPSET_BACKGROUND, /* background colour index; negative keeps the header GIF's */
    FLIPSET_RATIO,      /* pixel aspect ratio byte; negative keeps the header GIF's */
    /* Times the animation plays after the first (the looping extension counts
     * repetitions): 0 loops for ever, 3 plays four times in browsers.
     * FLIPSET_PLAY_ONCE: no looping extension at all; the animation plays once.
     * A control text cannot say play once: formatted, it says 0, as a split's
     * control file does whatever the input held. */
    FLIPSET_LOOPCOUNT,
    /* Frame records (records 1 to frame count). */
    FLIPSET_POSX = 16, /* the frame's left edge on the screen */
    FLIPSET_POSY,      /* its top edge */
    FLIPSET_LOCALCOLOR, /* non-zero: its colour table goes with it as a local one */
    FLIPSET_DISPOSAL,   /* what becomes of it after its time: 0-1 stays, 2 cleared, 3 restored */
    FLIPSET_INPUT,      /* 1: the viewer waits for the user's input */
    FLIPSET_DELAY,      /* hundredths of a second; browsers play 0 and 1 as 10 */
    FLIPSET_TRANSPAR,   /* transparent colour index; -1 the frame GIF's own; below -1 none */
    /* Both: the control-file line where the record's name stands (0 for
     * records built by the caller). Read only. */
    FLIPSET_LINE = 32,
    /* Frame facts, read from a split's input (or, for records of a control
     * text, from the frame GIFs by flipset_facts); -1 while unknown. Read only. */
    FLIPSET_WIDTH = 48,     /* the image's width */
    FLIPSET_HEIGHT,         /* the image's height */
    FLIPSET_OWN_COLORS,     /* 1: the image had a colour table of its own (local) */
    FLIPSET_TRANSPARENT,    /* 1: it has a transparent colour, as the records now say */
    FLIPSET_DEPENDS,        /* 1: it draws over what frames before it left on the screen
                             * (it does not cover the screen, or it is transparent,
                             * and what was drawn before it is still there) */
    /* Header facts (record 0): the screen the header GIF itself gives. */
    FLIPSET_SCREEN_WIDTH = 64,
    FLIPSET_SCREEN_HEIGHT
} flipset_field;

#define FLIPSET_PLAY_ONCE (-1L)

/* *animation gets records of a header and `frame_count` frames: every name
 * empty, every number 0, the loop count 0 (for ever), no extension. */
FLIPSET_API int flipset_animation_new(size_t frame_count, flipset_animation** animation,
                                      flipset_report* report);
/* A copy of the records, extensions and facts included. */
FLIPSET_API int flipset_animation_copy(const flipset_animation* animation,
                                       flipset_animation** copy, flipset_report* report);
/* Frees records; NULL is allowed. */
FLIPSET_API void flipset_animation_free(flipset_animation* animation);

FLIPSET_API size_t flipset_frame_count(const flipset_animation* animation);
/* The name of record `record` (0 the header, 1 the first frame, ...); NULL
 * past the last. Valid until that name is set again or the records change
 * shape (an edit, a frame count). */
FLIPSET_API const char* flipset_get_name(const flipset_animation* animation, size_t record);
/* A field of record `record`; 0 for a field the record does not have, or a
 * record past the last. */
FLIPSET_API long flipset_get(const flipset_animation* animation, size_t record,
                             flipset_field field);
/* Sets a name: `length` bytes, which must hold no zero byte (FLIPSET_E_NAME).
 * Any other byte is kept; whether a control file can hold the name is checked
 * when the records are formatted or assembled. */
FLIPSET_API int flipset_set_name(flipset_animation* animation, size_t record, const char* name,
                                 size_t length, flipset_report* report);
/* Sets a field. Any int is taken, as a control text may hold any: what a GIF
 * cannot hold is refused by flipset_check, which every assembly from records
 * runs. Read-only fields and records past the last are FLIPSET_E_EDIT. */
FLIPSET_API int flipset_set(flipset_animation* animation, size_t record, flipset_field field,
                            long value, flipset_report* report);

/* Refuses records a GIF cannot hold as they say, naming the record and the
 * field: sizes, positions, delays and loop counts outside 0 to 65535 (sizes
 * and loop count may also be negative / FLIPSET_PLAY_ONCE), background,
 * ratio and transparent index above 255, disposal outside 0 to 7, input
 * outside 0 and 1 (FLIPSET_E_RANGE); names no control file can hold, empty,
 * over 256 bytes, with a blank, a control character or ';' (FLIPSET_E_NAME). */
FLIPSET_API int flipset_check(const flipset_animation* animation, flipset_report* report);

/* Extensions kept with the records. Each has its label (0xFE comment, 0xFF
 * application, 0x01 plain text, ...), its place (`before`: the index of the
 * frame it stands before, 0 for the first; the frame count for after the
 * last) and its data: the sub-blocks exactly as they stand in the GIF, each
 * count byte and its bytes, up to and including the zero that ends them.
 * A split keeps every extension but graphic control ones (their values are
 * the frame records'), the looping extension (the loop count) and the
 * comment an assembly writes itself. */
FLIPSET_API size_t flipset_extension_count(const flipset_animation* animation);
FLIPSET_API int flipset_extension(const flipset_animation* animation, size_t index, int* label,
                                  size_t* before, const unsigned char** data, size_t* size);
/* Adds an extension behind those already at its place. Data that are not
 * sub-blocks ending in their zero, a graphic control label (0xF9) or a place
 * past the last frame are FLIPSET_E_EDIT. */
FLIPSET_API int flipset_extension_add(flipset_animation* animation, int label, size_t before,
                                      const void* data, size_t size, flipset_report* report);
FLIPSET_API int flipset_extension_remove(flipset_animation* animation, size_t index,
                                         flipset_report* report);

/* Reads the control text (`control_size` bytes) into records. On success
 * *animation gets them; on failure it is NULL, and the report is the one
 * that assembling the same text would give at the same place, as long as the
 * failure lies in the text itself: a number it cannot read (31), a name too
 * long (29), a record cut short (30). An empty text or one without a header
 * name is refused with 30 here (the assembler gets as far as opening the
 * empty name, 5). A header with no frames is an animation of none. The loop
 * count is the text's; facts are unknown (-1). */
FLIPSET_API int flipset_parse(const void* control, size_t control_size, flipset_animation** animation,
                              flipset_report* report);

/* Writes records as the control file's columns, with the two heading lines,
 * exactly as a split lists an animation. *text gets the text (free it with
 * flipset_free; it is also terminated by a zero byte) and *size its length.
 * A name no control file can hold is FLIPSET_E_NAME; numbers are written as
 * they are, as a control text may hold any. */
FLIPSET_API int flipset_format(const flipset_animation* animation, char** text, size_t* size,
                               flipset_report* report);

/* Reads the facts of records parsed from a control text from the GIFs it
 * names in `files`: each frame's width, height and own colours, and the
 * header GIF's screen. A file that is missing or is no GIF leaves its facts
 * unknown; it is no failure. */
FLIPSET_API int flipset_facts(flipset_animation* animation, const flipset_files* files,
                              flipset_report* report);

/* ---- Runs in memory ----
 * The same runs on bytes the caller holds: the same reader, writer and modes,
 * with no file system in between. */

/* Splits the GIF in `gif` (`size` bytes) as flipset_split does, into `files`:
 * "_000_.gif", "_001_.gif", ... and "_000_.ctr", each added as the tool would
 * write it, with no limit on the number of images ("_999_.gif" is followed by
 * "_1000_.gif"). Unless `animation` is NULL, *animation gets the records:
 * those of "_000_.ctr", with the input's own loop count (FLIPSET_PLAY_ONCE
 * without a looping extension), its extensions and the frame facts. After a
 * failure the files so far stay in `files`, and *animation is NULL. */
FLIPSET_API int flipset_split_memory(const void* gif, size_t size, const flipset_options* options,
                                     flipset_files* files, flipset_animation** animation,
                                     flipset_report* report);

/* Reads a GIF's records and facts as flipset_split_memory would give them,
 * writing no file: about as fast as reading the bytes. */
FLIPSET_API int flipset_look(const void* gif, size_t size, const flipset_options* options,
                             flipset_animation** animation, flipset_report* report);

/* Assembles the animation that the control text describes from the GIFs in
 * `files`, as flipset_assemble does. On success *gif gets the animation (free
 * it with flipset_free) and *gif_size its size; on failure *gif is NULL. */
FLIPSET_API int flipset_assemble_memory(const void* control, size_t control_size,
                                        const flipset_files* files, const flipset_options* options,
                                        unsigned char** gif, size_t* gif_size,
                                        flipset_report* report);

/* Assembles the animation the records describe from the GIFs in `files`:
 * the bytes the tool writes for the records' control text, except that the
 * looping extension says the records' loop count (none when it is
 * FLIPSET_PLAY_ONCE) and the records' extensions stand in their places
 * (unless options->drop_extensions). The records are checked first
 * (flipset_check). */
FLIPSET_API int flipset_assemble_records(const flipset_animation* animation,
                                         const flipset_files* files,
                                         const flipset_options* options, unsigned char** gif,
                                         size_t* gif_size, flipset_report* report);

/* ---- Edits ----
 * The edits people make, on records; frames' files are named, not copied,
 * so an edit that repeats a frame names its file twice. A selection is one
 * byte per frame (non-zero: selected), or NULL for every frame. After each
 * edit report->dependent says how many frames that draw over the picture
 * before them now follow another one (see flipset_report). The facts are
 * those of the edited records. Arguments that do not fit (a position past
 * the end, a factor of 0) are FLIPSET_E_EDIT, and the records stay as they were. */

/* Delays divided by `factor` (2.0 plays twice as fast). Times are rounded
 * along the way, so the whole length is the old one divided by the factor
 * to within a hundredth. A delay of 2 or more never becomes less than 2
 * (browsers play 0 and 1 as 10) unless `allow_fast` is set; a delay that
 * would pass 65535 is FLIPSET_E_RANGE. */
FLIPSET_API int flipset_retime(flipset_animation* animation, const unsigned char* selection,
                               double factor, int allow_fast, flipset_report* report);
/* Every selected delay set so that the frames play at `fps` frames per
 * second, rounded along the way (30 fps: 3, 3, 4, 3, 3, 4, ...), never below
 * 2 unless `allow_fast` is set. */
FLIPSET_API int flipset_set_rate(flipset_animation* animation, const unsigned char* selection,
                                 double fps, int allow_fast, flipset_report* report);
/* Every selected delay set to `delay` (0 to 65535). */
FLIPSET_API int flipset_set_delay(flipset_animation* animation, const unsigned char* selection,
                                  long delay, flipset_report* report);
/* The selected frames in reverse order, each staying among the places the
 * selection had. */
FLIPSET_API int flipset_reverse(flipset_animation* animation, const unsigned char* selection,
                                flipset_report* report);
/* Leaves out the selected frames (keep = 0) or all others (keep = 1). With
 * `keep_time`, a left-out frame's delay goes to the frame kept before it (the
 * first kept frame, for those before it), so the animation runs as long as
 * before; such a sum past 65535 is FLIPSET_E_RANGE. Leaving out every frame
 * is FLIPSET_E_EDIT. */
FLIPSET_API int flipset_keep(flipset_animation* animation, const unsigned char* selection,
                             int keep, int keep_time, flipset_report* report);
/* Forward, then back: 1 2 3 4 3 2 (the ends are not shown twice). */
FLIPSET_API int flipset_ping_pong(flipset_animation* animation, flipset_report* report);
/* Each selected frame twice, the copy right behind it. */
FLIPSET_API int flipset_duplicate(flipset_animation* animation, const unsigned char* selection,
                                  flipset_report* report);
/* The selected frames, in their order, moved to stand before frame `to` of
 * the records as they are (the frame count: to the end). `to` may not be a
 * selected frame. */
FLIPSET_API int flipset_move(flipset_animation* animation, const unsigned char* selection,
                             size_t to, flipset_report* report);
/* Frames whose file bytes and settings (all but the delay) repeat the frame
 * before, and which show the same picture drawn again, are left out; their
 * delay goes to the frame before. */
FLIPSET_API int flipset_remove_repeats(flipset_animation* animation, const flipset_files* files,
                                       flipset_report* report);

/* Where an inserted animation stands on the grown screen. */
#define FLIPSET_PLACE_TOP_LEFT 0
#define FLIPSET_PLACE_CENTRE 1

/* Inserts the animation `other` (records with the files `other_files`)
 * before frame `at` of `animation` (the frame count: at the end), whose files
 * are `files`. The other's frame files are added to `files` under names that
 * none of its files has; its frames keep their own colours as local tables;
 * the screen grows to hold both; its frames stand at the top left or centred
 * (`place`). Where the picture before would show through the inserted
 * frames (they do not cover the screen, or are transparent), a clearing
 * frame (a transparent screen-sized image, disposed of by clearing) is
 * added first, taking its time from the frame before, so nothing of one
 * animation shows through the other. The loop count and extensions stay
 * those of `animation`; the other's extensions go in at their places. */
FLIPSET_API int flipset_insert(flipset_animation* animation, flipset_files* files, size_t at,
                               const flipset_animation* other, const flipset_files* other_files,
                               int place, flipset_report* report);

#ifdef __cplusplus
}
#endif

#endif /* FLIPSET_H */
