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

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flipset_report {
    int status;     /* the exit status the tool would end with: 0, 1 or 2 */
    int code;       /* the report's code; 0 after "no errors" */
    int line;       /* the control-file line the report names */
    char text[160]; /* the report exactly as the tool prints it, newlines included */
} flipset_report;

/* Splits the GIF at `input_path` into "_000_.gif", "_001_.gif", ... and the
 * control file "_000_.ctr", written into `directory` (NULL for the current
 * one). Returns report->status. */
int flipset_split(const char *input_path, const char *directory, flipset_report *report);

/* Assembles the animation that the control file at `control_path` describes
 * onto `output_path`. The header and frame GIFs that the control file names by
 * relative paths are looked for in `directory` (NULL for the current one);
 * `control_path` and `output_path` are taken as given. Returns report->status. */
int flipset_assemble(const char *control_path, const char *output_path, const char *directory,
                     flipset_report *report);

/* The library's version, "MAJOR.MINOR.PATCH". */
const char *flipset_version(void);

/* A NULL path is refused as the tool refuses a wrong argument count: status 2
 * and the usage report. A NULL report is refused with status 2 alone. */

/* The code of a call that could not get the memory for its run: status 1 and
 * "\nerror in line 1 (36)  not enough memory\n". No file is touched. */
#define FLIPSET_OUT_OF_MEMORY 36

#ifdef __cplusplus
}
#endif

#endif /* FLIPSET_H */
