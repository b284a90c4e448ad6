// The UV islands' debug drawing: bounds of all UVs framed with a 5 % margin,
// scaled uniformly into the canvas and centred; one polygon per face with
// two-decimal coordinates, no line breaks.

#include "uv/unwrap_tasks/uv_islands_debug_svg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/duration_text.h"
#include "base/log.h"
#include "base/private_folder.h"
#include "editmesh/uv_islands.h"

namespace tv::uv {

namespace {

constexpr double kCanvas = 1024.0;
constexpr const char* kSvgAttributes =
    R"(xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024")";

// Gathers the islands of all the objects into one flat list, so that the drawing has a single
// frame and scale and the objects keep their relative places in UV space. The UVs are read from
// source_mesh through a const model, and the islands built from them are moved out, not copied.
std::vector<editmesh::PackIsland> collect_islands(const document::Model& model,
                                                  std::span<const std::uint64_t> editing) {
    std::vector<editmesh::PackIsland> out;
    for (const std::uint64_t index : editing) {
        if (index >= model.objects.size()) continue;
        auto islands = editmesh::UvIslands::build(model.objects[index].editmesh.source_mesh, nullptr);
        if (!islands) continue;
        for (auto& island : *islands) out.push_back(std::move(island));
    }
    return out;
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

std::string uv_islands_debug_svg(const document::Model& model, std::span<const std::uint64_t> editing) {
    const std::vector<editmesh::PackIsland> islands = collect_islands(model, editing);
    // The bounds start inverted, so if no vertex is met, min stays above max and the test below
    // sees it. A NaN coordinate loses every comparison in min and max and so leaves the bounds as
    // they were.
    double min_u = INFINITY, min_v = INFINITY, max_u = -INFINITY, max_v = -INFINITY;
    for (const auto& island : islands) {
        for (const base::Vec2 p : island.vertex_uvs) {
            min_u = std::min<double>(min_u, p.x);
            min_v = std::min<double>(min_v, p.y);
            max_u = std::max<double>(max_u, p.x);
            max_v = std::max<double>(max_v, p.y);
        }
    }
    // An island list without a single usable vertex gets the same empty element as no islands at
    // all; going on would put infinities into the scale.
    if (islands.empty() || !(min_u <= max_u) || !(min_v <= max_v)) return fmt::format("<svg {} />", kSvgAttributes);

    const double w = max_u - min_u, h = max_v - min_v;
    // The 5 % margin lies on both sides, hence 1.1 for the framed size. UVs from 0 to 1 give
    // origin -0.05, framed size 1.1 and scale 1024 / 1.1 = 930.91, so UV (0, 0) is drawn at
    // (46.55, 977.45).
    const double origin_u = min_u - 0.05 * w, origin_v = min_v - 0.05 * h;
    const double framed_w = 1.1 * w, framed_h = 1.1 * h;
    // A zero-width or zero-height island set scales by the other axis.
    const double s =
        std::min(framed_w > 0.0 ? kCanvas / framed_w : INFINITY, framed_h > 0.0 ? kCanvas / framed_h : INFINITY);
    // With all UVs in one point both quotients are infinite. Scale 1 then leaves the offsets at
    // 512, and the point lands in the middle of the canvas.
    const double scale = std::isfinite(s) ? s : 1.0;
    // The axis that set the scale gets offset 0 and the other is centred. Bounds 2 wide and 1 high
    // fill the width, take 512 of the height and get offset_y 256.
    const double offset_x = (kCanvas - framed_w * scale) / 2.0;
    const double offset_y = (kCanvas - framed_h * scale) / 2.0;

    std::string out = fmt::format("<svg {}>", kSvgAttributes);
    for (const auto& island : islands) {
        // Index of the current face's first corner: corner_uv_vertices holds the corners of all
        // faces one after another, in the order of face_sizes.
        std::size_t first = 0;
        for (const std::uint16_t size : island.face_sizes) {
            if (size >= 3 && first + size <= island.corner_uv_vertices.size()) {
                out += "<polygon points=\"";
                for (std::size_t k = 0; k < size; ++k) {
                    const std::uint32_t v = island.corner_uv_vertices[first + k];
                    // A vertex index out of range takes a default Vec2, so the polygon keeps its
                    // number of points.
                    const base::Vec2 p = v < island.vertex_uvs.size() ? island.vertex_uvs[v] : base::Vec2{};
                    const double x = offset_x + (p.x - origin_u) * scale;
                    // SVG counts y downwards and UV space counts v upwards, so the height is
                    // subtracted from the canvas.
                    const double y = kCanvas - (offset_y + (p.y - origin_v) * scale);
                    if (k > 0) out += ' ';
                    out += fmt::format("{:.2f},{:.2f}", x, y);
                }
                out += "\" fill=\"rgb(200,200,200)\" />";
            }
            // Advances for skipped faces too; otherwise every later face of the island would read
            // the wrong corners.
            first += size;
        }
    }
    out += "</svg>";
    return out;
}

std::expected<std::filesystem::path, std::string> write_uv_islands_debug_svg(const document::Model& model,
                                                                             std::span<const std::uint64_t> editing,
                                                                             bool developer_switch) {
    // Tested before anything is built, so with the switch off neither the islands nor a folder are
    // made.
    if (!developer_switch) return std::unexpected("The UV islands debug drawing needs the developer switch.");
    const auto started = std::chrono::steady_clock::now();
    const std::string text = uv_islands_debug_svg(model, editing);

    // A private folder (mode 0700, a fresh name), so no one else can have
    // planted a file or a link where the drawing goes. It stays for the
    // developer to open the drawing.
    const std::filesystem::path temp = base::temporary_folder();
    const auto folder = base::make_private_folder(temp, "tavrilo-uv-islands");
    if (!folder) {
        return std::unexpected(fmt::format("UV islands debug drawing: cannot create a folder in {}: {}", temp.string(),
                                           errno_text(folder.error())));
    }
    const std::filesystem::path path = *folder / "uv_islands.svg";
    // The steps run as create, write, commit, and the first one to fail returns its own message
    // with the system's error text. The path is logged and returned only once commit has
    // succeeded.
    auto writer = base::AtomicFileWriter::create(path);
    if (!writer) {
        return std::unexpected(
            fmt::format("UV islands debug drawing: cannot create {}: {}", path.string(), errno_text(writer.error())));
    }
    if (auto written = writer->write(text); !written) {
        return std::unexpected(
            fmt::format("UV islands debug drawing: cannot write {}: {}", path.string(), errno_text(written.error())));
    }
    if (auto committed = writer->commit(); !committed) {
        return std::unexpected(
            fmt::format("UV islands debug drawing: cannot save {}: {}", path.string(), errno_text(committed.error())));
    }
    // The time covers building the islands and formatting the text as well as writing the file.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    base::log_info("Debug UV SVG save completed in {} ({})",
                   base::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), 2),
                   path.string());
    return path;
}

}  // namespace tv::uv
