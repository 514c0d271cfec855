// flipset: builds animated GIFs from single pictures and takes them apart again.
#include "gif/assemble.h"
#include "gif/split.h"
#include "run/output_file.h"
#include "run/report.h"

int main(int argc, char** argv) {
    // One record for the whole run; static, since the process ends inside
    // report_and_exit and nothing is ever returned from here.
    static RunState run;
    remove_temp_files_on_signal(run);
    if (argc == 3)
        assemble_animation(run, argv[1], argv[2]);
    else if (argc == 2)
        split_animation(run, argv[1]);
    else
        report_and_exit(run, 1, msg_usage);
    report_and_exit(run, 2, msg_no_errors);
}
