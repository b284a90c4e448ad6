// A small deterministic mutation driver for LLVMFuzzerTestOneInput, used
// when no libFuzzer runtime is available. It runs the seed files, then
// byte flips, insertions, deletions and splices of them (fixed random seed)
// until the time budget is spent. A crash, a sanitizer report or a leak ends
// the process with an error, as under libFuzzer.
//
// Usage: <driver> -max_total_time=<seconds> <seed dirs or files>...

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    double seconds = 60;
    std::vector<std::vector<std::uint8_t>> pool;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.starts_with("-max_total_time=")) {
            seconds = std::stod(arg.substr(16));
            continue;
        }
        if (arg.starts_with("-")) {
            continue;  // libFuzzer options this driver does not have
        }
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                files.push_back(entry.path());
            }
        } else {
            files.push_back(arg);
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            pool.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (pool.empty()) {
        pool.push_back({0x80});
    }
    for (const auto& seed : pool) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    }
    std::mt19937_64 rng(0x5eed);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::uint8_t> input = pool[rng() % pool.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t pos = input.empty() ? 0 : rng() % input.size();
            switch (rng() % 5) {
                case 0:
                    if (!input.empty()) input[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                    break;
                case 1:
                    if (!input.empty()) input[pos] = static_cast<std::uint8_t>(rng());
                    break;
                case 2:
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<std::uint8_t>(rng()));
                    break;
                case 3:
                    if (!input.empty()) input.erase(input.begin() + static_cast<std::ptrdiff_t>(pos));
                    break;
                default: {
                    const auto& other = pool[rng() % pool.size()];
                    if (!other.empty()) {
                        std::size_t from = rng() % other.size();
                        std::size_t len = std::min<std::size_t>(other.size() - from, 1 + rng() % 16);
                        input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos),
                                     other.begin() + static_cast<std::ptrdiff_t>(from),
                                     other.begin() + static_cast<std::ptrdiff_t>(from + len));
                    }
                }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        if (pool.size() < 4096 && rng() % 64 == 0) {
            pool.push_back(std::move(input));
        }
        ++runs;
    }
    std::printf("Done %zu runs in %.0f second(s)\n", runs, seconds);
    return 0;
}
