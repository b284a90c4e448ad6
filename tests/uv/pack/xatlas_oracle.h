#pragma once

// xatlas (the npm package's WebAssembly build, run under node by
// tests/oracles/xatlas_pack_oracle.cjs) packing the same islands as our
// packers, for the oracle test and the packing benchmark. Needs
// TV_ORACLES_DIR, the folder of the oracle scripts.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "uv/pack/pack_types.h"
#include "uv/pack/triangulate.h"

namespace tv::uv::pack::test {

struct XatlasOutcome {
    double coverage = 0.0;  // of a square tile holding xatlas's atlas
    std::size_t placed = 0;
};

inline void write_oracle_u32(std::ofstream& out, std::uint32_t value) {
    out.write(reinterpret_cast<const char*>(&value), 4);
}

// Whether an executable `node` lies on the PATH.
inline bool node_on_path() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path node = std::filesystem::path(rest.substr(0, colon)) / "node";
        if (access(node.c_str(), X_OK) == 0) return true;
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return false;
}

// Whether scripts/setup has installed the package.
inline bool xatlas_installed() {
    return std::filesystem::exists(std::string(TV_ORACLES_DIR) + "/node_modules/xatlas-web/dist/xatlas-web.wasm");
}

// Packs `islands` with xatlas, with its files in `folder`; none when node
// cannot be started, the script fails or its answer cannot be read.
inline std::optional<XatlasOutcome> run_xatlas(const std::vector<PackInputIsland>& islands,
                                               const std::string& folder) {
    const std::string input = folder + "/islands.bin", output = folder + "/xatlas.json";
    {
        std::ofstream out(input, std::ios::binary);
        write_oracle_u32(out, static_cast<std::uint32_t>(islands.size()));
        for (const PackInputIsland& island : islands) {
            const auto tri = triangulate_island(island.island);
            if (!tri) return std::nullopt;
            const std::vector<Vec2>& uvs = tri->island.vertex_uvs;
            write_oracle_u32(out, static_cast<std::uint32_t>(uvs.size()));
            write_oracle_u32(out, static_cast<std::uint32_t>(tri->triangles.size()));
            out.write(reinterpret_cast<const char*>(uvs.data()),
                      static_cast<std::streamsize>(uvs.size() * sizeof(Vec2)));
            for (const Triangle& t : tri->triangles) {
                for (const std::uint32_t v : t) write_oracle_u32(out, v);
            }
        }
    }
    if (test_support::run_program_to_file({"node", std::string(TV_ORACLES_DIR) + "/xatlas_pack_oracle.cjs", input},
                                          output) != 0) {
        return std::nullopt;
    }
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch coverage, placed;
    if (!std::regex_search(text, coverage, std::regex(R"("coverage":([0-9.eE+-]+))")) ||
        !std::regex_search(text, placed, std::regex(R"("placed":([0-9]+))"))) {
        return std::nullopt;
    }
    return XatlasOutcome{.coverage = std::stod(coverage[1]), .placed = std::stoul(placed[1])};
}

}  // namespace tv::uv::pack::test
