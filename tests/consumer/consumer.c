/* A program of someone else's that uses the installed library: splits a GIF
 * into a folder and assembles it again.
 *   consumer INPUT.gif FOLDER */
#include <flipset.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv) {
    flipset_report report;
    char control[4096], output[4096];
    if (argc != 3)
        return 2;
#ifdef _WIN32
    /* Our output is bytes: no carriage return before each line feed. */
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (flipset_split(argv[1], argv[2], &report) != 0) {
        fputs(report.text, stdout);
        return 1;
    }
    snprintf(control, sizeof control, "%s/_000_.ctr", argv[2]);
    snprintf(output, sizeof output, "%s/again.gif", argv[2]);
    if (flipset_assemble(control, output, argv[2], &report) != 0) {
        fputs(report.text, stdout);
        return 1;
    }
    printf("flipset %s:%s", flipset_version(), report.text);
    return strcmp(report.text, "\nno errors\n") == 0 ? 0 : 1;
}
