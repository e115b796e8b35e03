// Runs a fuzz target over files and folders of saved inputs, so the corpus
// is replayed under the sanitizers without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The target under replay, called once per input file exactly as libFuzzer would call it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Reads the whole file as raw bytes and hands them to the target once; returning 1 lets the caller
// count inputs run.
int RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 1;
}

}  // namespace

// Each argument is a file, or a folder searched recursively for regular files.
int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // The directory iterator's order is unspecified, so sorting keeps the replay order the
            // same on every run.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) count += RunFile(file);
        } else {
            count += RunFile(arg);
        }
    }
    // A target that aborts ends the process before this line prints.
    std::printf("replayed %d inputs\n", count);
    return 0;
}
