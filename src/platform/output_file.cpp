// The parts of an output that do not depend on the system, and the choice
// between files in memory and on the system.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/memory/memory_files.h"
#include "platform/platform.h"

bool write_output(OutputFile& file, const void* data, std::size_t size) {
    if (write_block(data, size, file.stream) != size) {
        file.write_failed = true;
        return false;
    }
    return true;
}

void reset_output(OutputFile& file, int write_code, bool keep_on_failure) {
    file.stream = nullptr;
    file.temp_path[0] = '\0';
    file.write_code = write_code;
    file.write_message = 12;  // "can't write output file"
    file.keep_on_failure = keep_on_failure;
    file.write_failed = false;
    file.original = -1;
    file.commit_in_place = false;
    file.created_target = false;
    file.pending = MemoryBuffer{};
    file.still_read = nullptr;
    file.deferred = false;
}

void move_output(OutputFile& to, OutputFile& from) {
    to.stream = from.stream;
    to.original = from.original;
    to.write_code = from.write_code;
    to.write_message = from.write_message;
    to.keep_on_failure = from.keep_on_failure;
    to.write_failed = from.write_failed;
    to.commit_in_place = from.commit_in_place;
    to.created_target = from.created_target;
    to.still_read = nullptr;
    to.deferred = from.deferred;
    std::memcpy(to.path, from.path, sizeof to.path);
    // The command line's clean-up may look at both names at any moment: the
    // temporary name is written behind its first byte, which is set last,
    // and it is taken off `from` only once `to` holds it whole. In between,
    // both name the same file, which removing twice does no harm.
    to.temp_path[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to.temp_path + 1, from.temp_path + 1, sizeof to.temp_path - 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    to.temp_path[0] = from.temp_path[0];
    std::atomic_signal_fence(std::memory_order_seq_cst);
    from.temp_path[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    from.stream = nullptr;
    from.original = -1;
    from.deferred = false;
}

void close_kept_streams(RunState& run) {
    for (OutputFile* file : {&run.control_output, &run.output, &run.deferred_output}) {
        // Each was flushed when its last file was finished: nothing is left
        // to write.
        if (file->kept_writer != nullptr)
            std::fclose(file->kept_writer);
        file->kept_writer = nullptr;
    }
    if (run.kept_reader != nullptr)
        std::fclose(run.kept_reader);
    run.kept_reader = nullptr;
}

// Where a run's files are: in memory, or on the system.

std::FILE* open_for_reading(RunState& run, const char* path) {
    return run.memory != nullptr ? open_memory_for_reading(*run.memory, path)
                                 : open_file_for_reading(path);
}

std::FILE* open_input_stream(RunState& run, const char* path) {
    std::FILE* stream = nullptr;
    if (run.memory != nullptr) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (!find_memory_input(*run.memory, path, &data, &size))
            return nullptr;
        if (run.kept_reader != nullptr) {
            std::FILE* kept = run.kept_reader;
            run.kept_reader = nullptr;
            // Set up already, buffer and all.
            if (reuse_memory_reader(kept, run.input_bytes, data, size))
                return kept;
            std::fclose(kept);
        }
        run.input_bytes = MemoryReader{data, size};
        stream = open_memory_reader(run.input_bytes);
    } else {
        stream = open_file_for_reading(path);
    }
    if (stream != nullptr)
        std::setvbuf(stream, run.input_buffer, _IOFBF, sizeof run.input_buffer);
    return stream;
}

void close_input_stream(RunState& run, std::FILE* stream) {
    if (run.memory != nullptr && run.kept_reader == nullptr)
        run.kept_reader = stream;
    else
        std::fclose(stream);
}

bool open_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure) {
    return file.memory != nullptr ? open_memory_output(file, path, write_code, keep_on_failure)
                                  : open_file_output(file, path, write_code, keep_on_failure);
}

bool finish_output(OutputFile& file, bool commit) {
    return file.memory != nullptr ? finish_memory_output(file, commit)
                                  : finish_file_output(file, commit);
}

const char* in_directory(RunState& run, const char* name) {
    if (run.directory == nullptr || name[0] == '\0' || is_absolute_path(name))
        return name;
    int length =
        std::snprintf(run.joined_path, sizeof run.joined_path, "%s/%s", run.directory, name);
    // A path too long to hold opens nothing, as the system would refuse it.
    if (length < 0 || length >= static_cast<int>(sizeof run.joined_path))
        return "";
    return run.joined_path;
}
