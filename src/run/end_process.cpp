// The process exit, kept apart so that a fuzzing build can link its own.
#include <cstdlib>

#include "run/report.h"

void end_process(int status) {
    std::exit(status);
}
