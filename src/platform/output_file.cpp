// The parts of an output that do not depend on the system.
#include <cstdio>

#include "platform/platform.h"

bool write_output(OutputFile& file, const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file.stream) != size) {
        file.write_failed = true;
        return false;
    }
    return true;
}

void reset_output(OutputFile& file, int write_code, bool keep_on_failure) {
    file.stream = nullptr;
    file.temp_path[0] = '\0';
    file.write_code = write_code;
    file.keep_on_failure = keep_on_failure;
    file.write_failed = false;
    file.original = -1;
    file.commit_in_place = false;
    file.created_target = false;
}
