// Our packer's coverage against xatlas's on the same mixed islands. xatlas
// (the npm package's WebAssembly build) runs under node; scripts/setup
// installs both. Only coverage and the islands placed are compared: the
// WebAssembly build is no measure of speed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"
#include "uv/pack/triangulate.h"
#include "uv/pack/unwrapped_islands.h"

extern char** environ;

namespace tv::uv::pack {
namespace {

struct XatlasOutcome {
    double coverage = 0.0;
    std::size_t placed = 0;
};

void write_u32(std::ofstream& out, std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); }

// The islands' points and triangles in the oracle script's input format.
void write_islands(const std::vector<PackInputIsland>& islands, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    write_u32(out, static_cast<std::uint32_t>(islands.size()));
    for (const PackInputIsland& input : islands) {
        const auto tri = triangulate_island(input.island);
        ASSERT_TRUE(tri);
        const std::vector<Vec2>& uvs = tri->island.vertex_uvs;
        write_u32(out, static_cast<std::uint32_t>(uvs.size()));
        write_u32(out, static_cast<std::uint32_t>(tri->triangles.size()));
        out.write(reinterpret_cast<const char*>(uvs.data()), static_cast<std::streamsize>(uvs.size() * sizeof(Vec2)));
        for (const Triangle& t : tri->triangles) {
            for (const std::uint32_t v : t) write_u32(out, v);
        }
    }
}

bool xatlas_installed() {
    return std::filesystem::exists(std::string(TV_ORACLES_DIR) + "/node_modules/xatlas-web/dist/xatlas-web.wasm");
}

// Runs the oracle script; none when node cannot be started.
std::optional<XatlasOutcome> run_xatlas(const std::vector<PackInputIsland>& islands, const std::string& folder) {
    const std::string input = folder + "/islands.bin", output = folder + "/xatlas.json";
    write_islands(islands, input);
    const std::string script = std::string(TV_ORACLES_DIR) + "/xatlas_pack_oracle.cjs";
    std::vector<std::string> args{"node", script, input};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the xatlas oracle failed";
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch coverage, placed;
    if (!std::regex_search(text, coverage, std::regex(R"("coverage":([0-9.eE+-]+))")) ||
        !std::regex_search(text, placed, std::regex(R"("placed":([0-9]+))"))) {
        ADD_FAILURE() << "unreadable oracle output: " << text;
        return XatlasOutcome{};
    }
    return XatlasOutcome{.coverage = std::stod(coverage[1]), .placed = std::stoul(placed[1])};
}

// On 2048-pixel tiles with padding 2 the CPU packer, in a few seconds,
// places every island and covers at least `margin` times what xatlas
// covers of its own atlas, scaled to a square tile. The margins hold on a
// loaded machine, where the budget allows only the first passes (alone
// ours covers 0.80 and 0.73 against xatlas's 0.75 and 0.73). xatlas runs
// with its defaults: no padding, a texel kept free around each chart at an
// atlas of about 1024 pixels, so its charts may lie about two of our
// pixels apart, while ours keep the padding on every side of each island.
// At 10,000 islands of some 15 pixels that costs about a third of the
// coverage (0.43 against 0.64), which the benchmark reports.
TEST(XatlasOracle, CpuPackerCoversAsMuchAsXatlas) {
    if (!xatlas_installed()) GTEST_SKIP() << "xatlas-web is not installed: run scripts/setup (npm ci in tests/oracles)";
    struct Case {
        std::size_t islands;
        double margin;
    };
    const Case cases[] = {{100, 0.9}, {1000, 0.85}};
    const test_support::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.islands) + " islands");
        PackRequest r = test::request(test::mixed_islands(c.islands), 2048, 2.0f, 3.0);
        const auto xatlas = run_xatlas(r.islands, folder.path().string());
        if (!xatlas) GTEST_SKIP() << "node could not be started: run scripts/setup";
        EXPECT_EQ(xatlas->placed, c.islands);
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        test::run(*packer);
        const auto result = packer->result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failed, 0u);
        const double ours = test::covered_area(*result, r.texture_size) / (2048.0 * 2048.0);
        RecordProperty("coverage_" + std::to_string(c.islands), std::to_string(ours));
        RecordProperty("xatlas_" + std::to_string(c.islands), std::to_string(xatlas->coverage));
        std::cout << c.islands << " islands: ours " << ours << ", xatlas " << xatlas->coverage << "\n";
        EXPECT_GE(ours, xatlas->coverage * c.margin);
    }
}

}  // namespace
}  // namespace tv::uv::pack
