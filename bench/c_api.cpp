// Times the library's calls on one GIF: the file calls against the memory
// calls, the same work in the same process.
//   flipset_bench_c_api GIF WORKDIR REPETITIONS
// Prints the median seconds of: split to files, split in memory, assemble
// from files, assemble in memory. With first-files or first-memory instead of
// the repetitions: the seconds of the one split of a fresh process. Reading the GIF and the frames into memory
// is not timed: a caller of the memory calls already holds them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flipset.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Body>
double seconds(Body body) {
    auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void require(int status, const flipset_report& report) {
    if (status != 0) {
        std::fprintf(stderr, "%s", report.text);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: flipset_bench_c_api GIF WORKDIR REPETITIONS|first-files|first-memory\n");
        return 2;
    }
    const std::string gif_path = argv[1], work = argv[2];
    const std::vector<unsigned char> gif = read_all(gif_path);
    flipset_report report;
    // The first call of a fresh process, on files or in memory: what a
    // program that splits one GIF and ends pays.
    const std::string mode = argv[3];
    if (mode == "first-files" || mode == "first-memory") {
        flipset_files* files = nullptr;
        flipset_files_new(&files, nullptr);
        double first = seconds([&] {
            if (mode == "first-files")
                require(flipset_split(gif_path.c_str(), work.c_str(), &report), report);
            else
                require(flipset_split_memory(gif.data(), gif.size(), nullptr, files, nullptr, &report),
                        report);
        });
        flipset_files_free(files);
        std::printf("%.4f\n", first);
        return 0;
    }
    const int repetitions = std::atoi(argv[3]);
    std::vector<double> split_files, split_memory, assemble_files, assemble_memory;
    for (int i = 0; i < repetitions; ++i) {
        split_files.push_back(seconds(
            [&] { require(flipset_split(gif_path.c_str(), work.c_str(), &report), report); }));

        flipset_files* files = nullptr;
        flipset_files_new(&files, nullptr);
        split_memory.push_back(seconds([&] {
            require(flipset_split_memory(gif.data(), gif.size(), nullptr, files, nullptr, &report), report);
        }));

        const std::string control = work + "/_000_.ctr", output = work + "/out.gif";
        assemble_files.push_back(seconds([&] {
            require(flipset_assemble(control.c_str(), output.c_str(), work.c_str(), &report),
                    report);
        }));

        std::size_t control_size = 0;
        const unsigned char* control_text = nullptr;
        for (std::size_t f = 0; f < flipset_files_count(files); ++f)
            if (std::string(flipset_files_name(files, f)) == "_000_.ctr")
                control_text = flipset_files_data(files, f, &control_size);
        unsigned char* animation = nullptr;
        std::size_t size = 0;
        assemble_memory.push_back(seconds([&] {
            require(flipset_assemble_memory(control_text, control_size, files, nullptr, &animation, &size,
                                            &report),
                    report);
        }));
        flipset_free(animation);
        flipset_files_free(files);
    }
    std::printf("%.4f %.4f %.4f %.4f\n", median(split_files), median(split_memory),
                median(assemble_files), median(assemble_memory));
    return 0;
}
