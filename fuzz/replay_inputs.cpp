// A fuzz target's entry function without libFuzzer: every file named, or every file in a
// directory named, goes once through LLVMFuzzerTestOneInput, as `<target>_fuzzer -runs=1`
// would take it. Built with the test build's compiler and sanitizers, so that the kept
// findings of fuzz/regressions/ are replayed by the tests. A fault ends the program (a
// trap, or the sanitizer's report); the line before it names the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that set up the process first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

// The inputs a path names, in name order; hidden files (.gitkeep) are none.
bool inputsOf(const fs::path& path, std::vector<fs::path>& inputs) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.') found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return !error;
    }
    if (!fs::is_regular_file(path, error)) return false;
    inputs.push_back(path);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = fs::path(argv[0]).filename().string();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|DIRECTORY...\n", self.c_str());
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!inputsOf(argv[i], inputs)) {
            std::fprintf(stderr, "%s: no such file or directory: %s\n", self.c_str(), argv[i]);
            return 1;
        }
    }
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in.is_open()) {
            std::fprintf(stderr, "%s: cannot read %s\n", self.c_str(), input.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Said before the run: a fault ends the program inside it.
        std::fprintf(stderr, "%s: %s (%zu bytes)\n", self.c_str(), input.c_str(), bytes.size());
        std::fflush(stderr);
        const size_t size = bytes.size();
        bytes.push_back(0);  // libFuzzer never hands over a null pointer, not even for no bytes
        LLVMFuzzerTestOneInput(bytes.data(), size);
    }
    std::fprintf(stderr, "%s: %zu input(s) replayed\n", self.c_str(), inputs.size());
    return 0;
}
