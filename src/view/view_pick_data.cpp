// Building the pick data of a view: projection with occlusion, the face-id
// buffer and the screen point grid.

#include "view/view_pick_data.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/saturate.h"
#include "document/update/camera_math.h"
#include "document/update/target_interior.h"
#include "editmesh/wide_lanes.h"
#include "view/framing.h"
#include "view/internal/crack_tiles.h"
#include "view/internal/pick_raster.h"
#include "view/internal/target_ray.h"
#include "view/viewport_state.h"

namespace tv::view {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::kNone;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Below this many vertices the projection runs serially: the pool's start
// costs more than it saves.
constexpr std::size_t kParallelVertices = 4096;

// Whether a world point of `object` is hidden from the camera: behind it,
// or behind the object's target by more than the tolerance. An object
// without a target hides nothing in front of the camera.
struct OcclusionTest {
    // A point's ray to the target, where its answer is not known without.
    struct Ray {
        Vec3 direction;  // unit
        float reach = 0.0f;
        float tolerance = 0.0f;
        float distance = 0.0f;
        bool occludes(float hit) const { return hit + tolerance < distance; }
    };
    // What the camera alone says of a point: hidden, shown, or a ray to cast.
    struct Verdict {
        bool hidden = false;
        std::optional<Ray> ray;
    };

    document::Camera camera;
    Vec3 forward;  // unit, or zero
    float pixel_world_size = 0.0f;
    float depth_offset = 0.0f;
    bool hidden(const document::Object& object, Vec3 point) const;
    Verdict verdict(Vec3 point) const;
    // verdict() of four points, lane by lane in its floats and order.
    void verdicts(const Vec3 (&points)[4], Verdict (&out)[4]) const;
};

struct Projected {
    Vec2 pixel;
    bool visible = false;
};

struct ViewSetup {
    std::int32_t width = 0;
    std::int32_t height = 0;
    base::Mat4 view_projection = base::kIdentity4;
    OcclusionTest occlusion;

    bool inside(Vec2 p) const {
        return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0.0f && p.y >= 0.0f &&
               p.x <= static_cast<float>(width) && p.y <= static_cast<float>(height);
    }
    // document::project_to_pixel, its operations in its order (the points'
    // floats are pinned) without its two calls per vertex.
    Vec2 project(Vec3 point) const {
        const base::Mat4& m = view_projection;
        const float x = m[0][0] * point.x + m[1][0] * point.y + m[2][0] * point.z + m[3][0];
        const float y = m[0][1] * point.x + m[1][1] * point.y + m[2][1] * point.z + m[3][1];
        const float w = m[0][3] * point.x + m[1][3] * point.y + m[2][3] * point.z + m[3][3];
        if (std::fabs(w) < 1e-6f || width < 1 || height < 1) return {kNaN, kNaN};
        const float wm = static_cast<float>(width - 1 > 1 ? width - 1 : 1);
        const float hm = static_cast<float>(height - 1 > 1 ? height - 1 : 1);
        return {(1.0f + x / w) / 2.0f * wm, (1.0f - y / w) / 2.0f * hm};
    }
    // project() of four points, lane by lane in its floats and order: their
    // columns and rows.
    void project(const Vec3* points, editmesh::V4& columns, editmesh::V4& rows) const;
    // inside() of four pixels, bit k for lane k.
    unsigned inside(editmesh::V4 columns, editmesh::V4 rows) const;
};

using editmesh::V4;
using editmesh::V4i;

V4 splat(float x) { return V4{x, x, x, x}; }

void ViewSetup::project(const Vec3* points, V4& columns, V4& rows) const {
    const base::Mat4& m = view_projection;
    const V4 px{points[0].x, points[1].x, points[2].x, points[3].x};
    const V4 py{points[0].y, points[1].y, points[2].y, points[3].y};
    const V4 pz{points[0].z, points[1].z, points[2].z, points[3].z};
    const V4 x = splat(m[0][0]) * px + splat(m[1][0]) * py + splat(m[2][0]) * pz + splat(m[3][0]);
    const V4 y = splat(m[0][1]) * px + splat(m[1][1]) * py + splat(m[2][1]) * pz + splat(m[3][1]);
    const V4 w = splat(m[0][3]) * px + splat(m[1][3]) * py + splat(m[2][3]) * pz + splat(m[3][3]);
    const float wm = static_cast<float>(width - 1 > 1 ? width - 1 : 1);
    const float hm = static_cast<float>(height - 1 > 1 ? height - 1 : 1);
    const V4 column = (splat(1.0f) + x / w) / splat(2.0f) * splat(wm);
    const V4 row = (splat(1.0f) - y / w) / splat(2.0f) * splat(hm);
    // |w| < 1e-6 as two comparisons, false for a NaN as fabs's is.
    V4i none = (w < splat(1e-6f)) & (w > splat(-1e-6f));
    if (width < 1 || height < 1) none = V4i{-1, -1, -1, -1};
    columns = none ? splat(kNaN) : column;
    rows = none ? splat(kNaN) : row;
}

unsigned ViewSetup::inside(V4 columns, V4 rows) const {
    const V4 zero = splat(0.0f);
    // c - c is 0 exactly where c is finite.
    const V4i finite = (columns - columns == zero) & (rows - rows == zero);
    return editmesh::lane_mask(finite & (columns >= zero) & (rows >= zero) &
                               (columns <= splat(static_cast<float>(width))) & (rows <= splat(static_cast<float>(height))));
}

ViewSetup make_setup(const ViewKey& key) {
    ViewSetup setup;
    constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
    setup.width = static_cast<std::int32_t>(std::min(key.width, kLargest));
    setup.height = static_cast<std::int32_t>(std::min(key.height, kLargest));
    const base::Mat4 projection = document::projection_matrix(key.camera, setup.width, setup.height);
    setup.view_projection = base::multiply(projection, document::view_matrix(key.camera));
    const float vertical_scale = std::fabs(projection[1][1]);
    setup.occlusion.camera = key.camera;
    setup.occlusion.forward = document::normalize_or_zero(key.camera.forward);
    setup.occlusion.pixel_world_size = 2.0f / (vertical_scale * static_cast<float>(std::max(key.height, 1u)));
    setup.occlusion.depth_offset = key.depth_threshold;
    return setup;
}

// Runs body(i) for i in [0, count), on the pool for large counts. Each i
// writes only its own slot, so the result does not depend on the split.
template <class Body>
void for_each_index(std::size_t count, const Body& body) {
    if (count < kParallelVertices) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1024), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) body(i);
    });
}

// Sides of the screen tile grid that orders the occlusion rays.
constexpr std::uint32_t kTileGridBits = 7;
constexpr std::uint32_t kTileGridSide = 1u << kTileGridBits;
// Occlusion rays walked as one batch: enough to share most of the target's
// upper boxes, few enough that the batch's own records stay in cache.
constexpr std::size_t kOcclusionBatch = 512;

// The bits of `value` (below kTileGridSide) spread to every other place.
std::uint32_t spread_bits(std::uint32_t value) {
    static_assert(kTileGridBits <= 8);
    value = (value | value << 4) & 0x0f0fu;
    value = (value | value << 2) & 0x3333u;
    return (value | value << 1) & 0x5555u;
}

// A screen point's tile, numbered along a Z-order curve.
struct TileNumbering {
    float to_tile = 0.0f;

    explicit TileNumbering(const ViewSetup& setup)
        : to_tile(static_cast<float>(kTileGridSide) / static_cast<float>(std::max({setup.width, setup.height, 1}))) {}

    // For a point inside the viewport (x and y at least 0).
    std::uint16_t operator()(Vec2 p) const {
        const auto cell = [&](float x) { return std::min(static_cast<std::uint32_t>(x * to_tile), kTileGridSide - 1); };
        return static_cast<std::uint16_t>(spread_bits(cell(p.x)) | spread_bits(cell(p.y)) << 1);
    }
    // The same for four points, of which those of the lanes in `inside`
    // lie inside the viewport; the other lanes' tiles mean nothing.
    editmesh::V4i operator()(editmesh::V4 columns, editmesh::V4 rows, unsigned inside) const {
        using editmesh::V4;
        using editmesh::V4i;
        const V4i in = {-(static_cast<int>(inside) & 1), -(static_cast<int>(inside >> 1) & 1),
                        -(static_cast<int>(inside >> 2) & 1), -(static_cast<int>(inside >> 3) & 1)};
        const V4 scale = {to_tile, to_tile, to_tile, to_tile}, zero = {0.0f, 0.0f, 0.0f, 0.0f};
        const auto cell = [&](V4 x) {
            const V4i whole = __builtin_convertvector(in ? x * scale : zero, V4i);  // towards zero, as the cast
            const auto top = static_cast<std::int32_t>(kTileGridSide - 1);
            return whole > top ? V4i{top, top, top, top} : whole;
        };
        const auto spread = [](V4i v) {
            v = (v | v << 4) & 0x0f0f;
            v = (v | v << 2) & 0x3333;
            return (v | v << 1) & 0x5555;
        };
        return spread(cell(columns)) | spread(cell(rows)) << 1;
    }
};

// The on-screen vertices (`visible` so far means inside the viewport)
// grouped by screen tile (`tiles`), the tiles along a Z-order curve and each
// tile's vertices in id order: the rays of a batch then lie side by side and
// share most of the target's boxes. The order changes no answer. Each
// vertex's position goes beside its id: the batches then read them in turn,
// where from the mesh each would be a cache miss.
struct TileOrder {
    std::vector<std::uint32_t> ids;
    std::vector<Vec3> positions;
};

TileOrder tile_order(std::span<const Projected> records, std::span<const std::uint16_t> tiles,
                     std::span<const Vec3> positions) {
    std::vector<std::uint32_t> starts(std::size_t{kTileGridSide} * kTileGridSide + 1, 0);
    for (std::size_t v = 0; v < records.size(); ++v) {
        if (records[v].visible) ++starts[tiles[v] + 1u];
    }
    for (std::size_t t = 1; t < starts.size(); ++t) starts[t] += starts[t - 1];
    TileOrder order{std::vector<std::uint32_t>(starts.back()), std::vector<Vec3>(starts.back())};
    for (std::uint32_t v = 0; v < records.size(); ++v) {
        if (!records[v].visible) continue;
        const std::uint32_t at = starts[tiles[v]]++;
        order.ids[at] = v;
        order.positions[at] = positions[v];
    }
    return order;
}

// The rays of one batch, kept between the batches a thread runs so that
// none allocates: the first `count` entries of each list are the rays.
struct OcclusionScratch {
    std::vector<OcclusionTest::Ray> rays;
    std::vector<std::uint32_t> cast;
    std::vector<Vec3> directions;
    std::vector<float> reaches;
    std::vector<float> hits;  // a claim inside a piece, then the first hits
    std::size_t count = 0;

    // Room for `most` rays, none taken.
    void start(std::size_t most) {
        count = 0;
        if (rays.size() >= most) return;
        rays.resize(most);
        cast.resize(most);
        directions.resize(most);
        reaches.resize(most);
        hits.resize(most);
    }
    void take(std::uint32_t vertex, const OcclusionTest::Ray& ray) {
        rays[count] = ray;
        cast[count] = vertex;
        directions[count] = ray.direction;
        reaches[count] = ray.reach;
        ++count;
    }
};

// Drops the rays hidden by a closed piece whose inside they reach before
// their reach less the tolerance: the walk would find a hit no further
// than that point (document/update/target_interior.h), the same answer. A
// nearly closed piece's claims count only where the ray keeps clear of its
// cracks (cracks[piece]).
void hide_reaching_inside(const document::Object& object, Vec3 eye, std::span<const internal::CrackTiles> cracks,
                          OcclusionScratch& s, std::span<Projected> records) {
    for (std::size_t p = 0; p < object.target_bvhs.size(); ++p) {
        const document::TargetPieceBvh& piece = object.target_bvhs[p];
        if (!piece.interior || s.count == 0) continue;
        document::rays_inside_at(*piece.interior, eye, std::span(s.directions).first(s.count),
                                 std::span(s.reaches).first(s.count), std::span(s.hits).first(s.count));
        const std::size_t count = s.count;
        s.count = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const float inside = s.hits[i];
            const float beyond = inside + std::fabs(inside) * 0x1p-8f;
            if (inside == inside && beyond < s.rays[i].reach && s.rays[i].occludes(beyond) &&
                cracks[p].clear(records[s.cast[i]].pixel)) {
                records[s.cast[i]].visible = false;
                continue;
            }
            s.take(s.cast[i], s.rays[i]);
        }
    }
}

// OcclusionTest::hidden for the vertices `batch` at `positions`, their
// any-hit walks as one: clears `visible` of the hidden ones.
void hide_occluded(const OcclusionTest& occlusion, const document::Object& object,
                   std::span<const internal::CrackTiles> cracks, std::span<const Vec3> positions,
                   std::span<const std::uint32_t> batch, std::span<Projected> records, OcclusionScratch& s) {
    s.start(batch.size());
    const auto take = [&](std::uint32_t v, const OcclusionTest::Verdict& verdict) {
        if (verdict.ray) {
            s.take(v, *verdict.ray);
        } else if (verdict.hidden) {
            records[v].visible = false;
        }
    };
    std::size_t n = 0;
    for (; n + 4 <= batch.size(); n += 4) {
        const Vec3 points[4] = {positions[n], positions[n + 1], positions[n + 2], positions[n + 3]};
        OcclusionTest::Verdict verdicts[4];
        occlusion.verdicts(points, verdicts);
        for (std::size_t k = 0; k < 4; ++k) take(batch[n + k], verdicts[k]);
    }
    for (; n < batch.size(); ++n) take(batch[n], occlusion.verdict(positions[n]));
    const Vec3 eye = occlusion.camera.position;
    hide_reaching_inside(object, eye, cracks, s, records);
    const std::span<float> hits = std::span(s.hits).first(s.count);
    std::fill(hits.begin(), hits.end(), std::numeric_limits<float>::quiet_NaN());
    internal::target_any_hits(object, eye, std::span(s.directions).first(s.count), std::span(s.reaches).first(s.count),
                              hits);
    for (std::size_t i = 0; i < s.count; ++i) {
        const OcclusionTest::Ray& ray = s.rays[i];
        const std::optional<float> first = s.hits[i] == s.hits[i] ? std::optional<float>(s.hits[i]) : std::nullopt;
        if (internal::nearest_hit_accepted_after(object, eye, ray.direction, ray.reach, first,
                                                 [&](float hit) { return ray.occludes(hit); }))
            records[s.cast[i]].visible = false;
    }
}

std::vector<Projected> project_vertices(const ViewSetup& setup, const document::Object& object) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const std::span<const Vec3> positions = mesh.vdata.positions;
    const std::size_t count = std::min<std::size_t>(mesh.vertex_count(), positions.size());
    std::vector<Projected> records(count);
    const bool cast = !object.target_bvhs.empty();
    std::vector<std::uint16_t> tiles(cast ? count : 0);
    const TileNumbering tile_of(setup);
    const auto place = [&](std::size_t v, Vec2 pixel) {
        records[v] = {pixel, setup.inside(pixel)};
        if (cast && records[v].visible) tiles[v] = tile_of(pixel);
    };
    // Projected four at a time: block b is vertices 4b to 4b + 3, each
    // written by the block alone; the last few one at a time.
    const std::size_t blocks = count / 4;
    for_each_index(blocks, [&](std::size_t b) {
        V4 columns, rows;
        setup.project(&positions[4 * b], columns, rows);
        const unsigned inside = setup.inside(columns, rows);
        const V4i four_tiles = cast ? tile_of(columns, rows, inside) : V4i{};
        for (std::size_t k = 0; k < 4; ++k) {
            const bool visible = (inside >> k & 1u) != 0;
            records[4 * b + k] = {{columns[k], rows[k]}, visible};
            if (cast && visible) tiles[4 * b + k] = static_cast<std::uint16_t>(four_tiles[k]);
        }
    });
    for (std::size_t v = 4 * blocks; v < count; ++v) place(v, setup.project(positions[v]));
    if (!cast) return records;
    const TileOrder order = tile_order(records, tiles, positions);
    std::vector<internal::CrackTiles> cracks(object.target_bvhs.size());
    const bool perspective = setup.occlusion.camera.projection.kind != document::ProjectionKind::Orthographic;
    for (std::size_t p = 0; p < cracks.size(); ++p) {
        if (const auto& interior = object.target_bvhs[p].interior)
            cracks[p] = internal::CrackTiles(*interior, setup.view_projection, setup.width, setup.height, perspective);
    }
    const std::size_t batches = (order.ids.size() + kOcclusionBatch - 1) / kOcclusionBatch;
    const auto hide_batches = [&](std::size_t from, std::size_t to) {
        OcclusionScratch scratch;
        for (std::size_t b = from; b < to; ++b) {
            const std::size_t begin = b * kOcclusionBatch;
            const std::size_t size = std::min(kOcclusionBatch, order.ids.size() - begin);
            hide_occluded(setup.occlusion, object, cracks, std::span(order.positions).subspan(begin, size),
                          std::span(order.ids).subspan(begin, size), records, scratch);
        }
    };
    if (count < kParallelVertices) {
        hide_batches(0, batches);
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, batches),
                          [&](const tbb::blocked_range<std::size_t>& r) { hide_batches(r.begin(), r.end()); });
    }
    return records;
}

std::vector<Projected> project_uv_vertices(const ViewSetup& setup, const editmesh::Mesh& mesh) {
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    const auto& uvs = mesh.hdata.uvs;
    std::vector<Projected> records(uv_vertices.size());
    for_each_index(uv_vertices.size(), [&](std::size_t u) {
        const editmesh::HalfEdgeId h = uv_vertices[u].first_corner;
        if (h >= uvs.size()) return;  // stays invisible
        const Vec2 pixel = setup.project({uvs[h].x, uvs[h].y, 0.0f});
        records[u] = {pixel, setup.inside(pixel)};
    });
    return records;
}

void append_vertex_points(ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records,
                          std::uint64_t object) {
    const auto shown = static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const Projected& r) { return r.visible; }));
    // Grown geometrically, so that many objects still append in linear time.
    const std::size_t needed = data.points.size() + shown;
    if (needed > data.points.capacity()) data.points.reserve(std::max(needed, 2 * data.points.capacity()));
    if (needed > data.entries.capacity()) data.entries.reserve(std::max(needed, 2 * data.entries.capacity()));
    for (std::uint32_t v = 0; v < records.size(); ++v) {
        if (!records[v].visible) continue;
        const editmesh::HalfEdgeId out = v < mesh.topology.vcon.size() ? mesh.topology.vcon[v] : kNone;
        PickElement entry{.object = object};
        if (out == kNone) {
            entry.kind = PickElement::Kind::Vertex;
            entry.id = v;
        } else {
            entry.id = editmesh::twin(out);  // its head is v
        }
        data.points.push_back(records[v].pixel);
        data.entries.push_back(entry);
    }
}

void append_uv_points(ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records,
                      std::uint64_t object) {
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    for (std::size_t u = 0; u < records.size(); ++u) {
        if (!records[u].visible) continue;
        data.points.push_back(records[u].pixel);
        data.entries.push_back({.id = uv_vertices[u].first_corner, .object = object});
    }
}

using FaceOutline = base::SmallVector<Vec2, 6>;

// The pick-buffer corners of face f into `outline` (cleared first) when it
// is shown and has a visible corner; false, with nothing to fill, for a face
// that writes no pixel. The loop is walked as Topology::face_halfedges_small6
// walks it and stops at its first id that is not a half-edge.
bool face_outline(const ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records,
                  bool uv_class, editmesh::FaceId f, FaceOutline& outline) {
    const editmesh::Topology& topology = mesh.topology;
    const auto& corner_map = mesh.vdata.uv_vertices.corner_map;
    outline.clear();
    if (f < mesh.fdata.flags.size() && (mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0) return false;
    bool any_visible = false;
    const editmesh::HalfEdgeId start = topology.fcon[f];
    const std::size_t most = topology.halfedge_count();
    editmesh::HalfEdgeId h = start;
    for (std::size_t walked = 0; walked < most && topology.is_halfedge(h); ++walked) {
        const std::uint32_t id = uv_class ? (h < corner_map.size() ? corner_map[h] : kNone) : topology.hcon[h].vertex;
        if (id < records.size()) {
            any_visible |= records[id].visible;
            outline.push_back({records[id].pixel.x * data.pixel_scale, records[id].pixel.y * data.pixel_scale});
        }
        h = topology.hcon[h].next;
        if (h == start) break;
    }
    return any_visible && outline.size() >= 3;
}

// Whether the pool may run more than one thread here.
bool pool_has_workers() {
    const auto allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    return allowed > 1 && tbb::this_task_arena::max_concurrency() > 1;
}

// Face + 1 per pick-buffer pixel, 0 for none, where the faces are drawn
// before their records go to the pick buffer: a quarter of its size, so it
// stays in the cache where the buffer's scattered writes missed it. Kept
// between builds on each thread, all zero between uses (the copy to the
// pick buffer clears what it reads), so that a build neither allocates nor
// clears it. A build that finds the spare taken (one started within
// another on the same thread, while it waits for the pool) makes its own.
class FaceMarks {
public:
    explicit FaceMarks(std::size_t size) : marks_(std::move(spare())) {
        if (marks_.size() < size) marks_.assign(size, 0);
    }
    std::uint32_t* data() { return marks_.data(); }

    // Each marked pixel of the first pixels.size() gets its face's record,
    // and the marks go back zeroed for the next build.
    void move_to(std::span<PixelRecord> pixels, std::uint64_t object) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (marks_[i] == 0) continue;
            pixels[i] = {object, marks_[i] - 1};
            marks_[i] = 0;
        }
        if (marks_.size() > spare().size()) spare() = std::move(marks_);
    }

private:
    static std::vector<std::uint32_t>& spare() {
        thread_local std::vector<std::uint32_t> marks;
        return marks;
    }
    std::vector<std::uint32_t> marks_;
};

// Faces in id order, each as a fan from its first corner. There is no
// depth test: a later face overwrites, so a pixel ends with the highest
// face that covers it. On the pool the faces go in any order and each pixel
// keeps the highest face written to it, which is that same face.
void fill_faces(ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records, bool uv_class,
                std::uint64_t object) {
    const std::size_t face_count = mesh.topology.face_count();
    const std::size_t width = data.pixel_width;
    FaceMarks marks(data.pixels.size());
    std::uint32_t* const highest = marks.data();
    // The faces' fan triangles (from each face's first corner) into `fill`.
    const auto fill_range = [&](auto& fill, std::size_t begin, std::size_t end) {
        FaceOutline outline;
        for (std::size_t f = begin; f < end; ++f) {
            if (!face_outline(data, mesh, records, uv_class, static_cast<editmesh::FaceId>(f), outline)) continue;
            const auto mark = static_cast<std::uint32_t>(f + 1);
            for (std::size_t i = 1; i + 1 < outline.size(); ++i) fill.triangle(outline[0], outline[i], outline[i + 1], mark);
        }
        fill.flush();
    };
    if (face_count < kParallelVertices || !pool_has_workers()) {
        const auto write = [&](std::int64_t x, std::int64_t y, std::uint32_t mark) {
            highest[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = mark;
        };
        internal::PickFill fill(data.pixel_width, data.pixel_height, write);
        fill_range(fill, 0, face_count);
    } else {
        const auto write = [&](std::int64_t x, std::int64_t y, std::uint32_t mark) {
            std::atomic_ref<std::uint32_t> slot(highest[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]);
            std::uint32_t seen = slot.load(std::memory_order_relaxed);
            while (seen < mark && !slot.compare_exchange_weak(seen, mark, std::memory_order_relaxed)) {
            }
        };
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, face_count, 1024),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              internal::PickFill fill(data.pixel_width, data.pixel_height, write);
                              fill_range(fill, r.begin(), r.end());
                          });
    }
    marks.move_to(data.pixels, object);
}

void append_build_points(ScreenPickData& data, const ViewSetup& setup, const document::Object& object,
                         std::uint64_t index) {
    const auto& points = object.editmesh.build_points;
    for (std::uint64_t n = 0; n < points.size(); ++n) {
        const Vec2 pixel = setup.project(points[n]);
        if (!setup.inside(pixel) || setup.occlusion.hidden(object, points[n])) continue;
        data.points.push_back(pixel);
        data.entries.push_back({.kind = PickElement::Kind::BuildPoint, .build_point = n, .object = index});
    }
}

ScreenPickData build_screen_data(const document::Model& model, std::span<const std::uint64_t> editing,
                                 const ViewSetup& setup, bool uv_class) {
    ScreenPickData data;
    const auto quarter = [](std::uint32_t side) {
        const float scaled = std::ceil(static_cast<float>(side) * ScreenPickData::kPixelScale);
        return std::max<std::uint32_t>(base::saturating_cast<std::uint32_t>(scaled), 1u);
    };
    data.pixel_width = quarter(static_cast<std::uint32_t>(setup.width));
    data.pixel_height = quarter(static_cast<std::uint32_t>(setup.height));
    data.pixels.assign(std::size_t{data.pixel_width} * data.pixel_height, PixelRecord{});
    for (const std::uint64_t index : editing) {
        const document::Object& object = model.objects[index];
        const editmesh::Mesh& mesh = object.editmesh.source_mesh;
        const std::vector<Projected> records =
            uv_class ? project_uv_vertices(setup, mesh) : project_vertices(setup, object);
        if (uv_class) {
            append_uv_points(data, mesh, records, index);
        } else {
            append_vertex_points(data, mesh, records, index);
        }
        fill_faces(data, mesh, records, uv_class, index);
        append_build_points(data, setup, object, index);
    }
    data.grid = ScreenPointGrid::build(data.points);
    return data;
}

std::uint64_t grid_cell(float value, float low, float high, std::uint64_t resolution) {
    const float quotient = (value - low) / ((high - low) / static_cast<float>(resolution));
    if (!(quotient > 0.0f)) return 0;
    return std::min(base::saturating_cast<std::uint64_t>(std::trunc(quotient)), resolution - 1);
}

// For a target to occlude: see OcclusionTest::hidden.
OcclusionTest::Verdict OcclusionTest::verdict(Vec3 point) const {
    const Vec3 offset = point - camera.position;
    const float distance = std::sqrt(base::dot(offset, offset));
    if (distance == 0.0f) return {};
    const Vec3 direction{offset.x / distance, offset.y / distance, offset.z / distance};
    const float facing = base::dot(direction, forward);
    if (facing <= 0.0f) return {.hidden = true};
    const bool orthographic = camera.projection.kind == document::ProjectionKind::Orthographic;
    const float tolerance =
        depth_offset + (orthographic ? 3.0f * pixel_world_size / facing : 3.0f * pixel_world_size * distance);
    // Only a hit nearer than distance - tolerance occludes; the bound has a
    // little slack so that rounding never drops such a hit, and the exact
    // test decides.
    const float reach = (distance - tolerance) * 1.0001f + 1e-6f;
    if (!(reach > 0.0f)) return {};
    return {.ray = Ray{direction, reach, tolerance, distance}};
}

void OcclusionTest::verdicts(const Vec3 (&points)[4], Verdict (&out)[4]) const {
    const Vec3 eye = camera.position;
    const V4 ox = V4{points[0].x, points[1].x, points[2].x, points[3].x} - splat(eye.x);
    const V4 oy = V4{points[0].y, points[1].y, points[2].y, points[3].y} - splat(eye.y);
    const V4 oz = V4{points[0].z, points[1].z, points[2].z, points[3].z} - splat(eye.z);
    const V4 distance = __builtin_ia32_sqrtps(ox * ox + oy * oy + oz * oz);
    const V4 dx = ox / distance, dy = oy / distance, dz = oz / distance;
    const V4 facing = dx * splat(forward.x) + dy * splat(forward.y) + dz * splat(forward.z);
    const bool orthographic = camera.projection.kind == document::ProjectionKind::Orthographic;
    const V4 spread =
        orthographic ? splat(3.0f * pixel_world_size) / facing : splat(3.0f * pixel_world_size) * distance;
    const V4 tolerance = splat(depth_offset) + spread;
    const V4 reach = (distance - tolerance) * splat(1.0001f) + splat(1e-6f);
    for (int k = 0; k < 4; ++k) {
        out[k] = {};
        if (distance[k] == 0.0f) continue;
        if (facing[k] <= 0.0f) {
            out[k].hidden = true;
        } else if (reach[k] > 0.0f) {
            out[k].ray = Ray{{dx[k], dy[k], dz[k]}, reach[k], tolerance[k], distance[k]};
        }
    }
}

bool OcclusionTest::hidden(const document::Object& object, Vec3 point) const {
    if (object.target_bvhs.empty()) return false;
    const Verdict verdict = this->verdict(point);
    if (!verdict.ray) return verdict.hidden;
    const Ray& ray = *verdict.ray;
    return internal::target_nearest_hit_accepted(object, camera.position, ray.direction, ray.reach,
                                                 [&](float hit) { return ray.occludes(hit); });
}

}  // namespace

PickClass pick_class_of(std::uint8_t content_kind) {
    switch (content_kind) {
        case 2: return PickClass::Screen3D;
        case 1:
        case 3: return PickClass::ScreenUv;
        default: return PickClass::Ray;
    }
}

const PixelRecord* ScreenPickData::pixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= pixel_width || y >= pixel_height) return nullptr;
    const std::size_t at = static_cast<std::size_t>(y) * pixel_width + static_cast<std::size_t>(x);
    return at < pixels.size() ? &pixels[at] : nullptr;
}

ScreenPointGrid ScreenPointGrid::build(std::span<const Vec2> points) {
    ScreenPointGrid grid;
    grid.cells.resize(grid.resolution * grid.resolution);
    grid.point_count = points.size();
    if (points.empty()) return grid;
    // std::fmin and std::fmax (a NaN coordinate leaves the bound, which is
    // never NaN) as comparisons: the library calls cost more than the rest
    // of the loop.
    for (const Vec2 p : points) {
        grid.min_x = p.x < grid.min_x ? p.x : grid.min_x;
        grid.min_y = p.y < grid.min_y ? p.y : grid.min_y;
        grid.max_x = p.x > grid.max_x ? p.x : grid.max_x;
        grid.max_y = p.y > grid.max_y ? p.y : grid.max_y;
    }
    grid.min_x -= 1.0f;
    grid.min_y -= 1.0f;
    grid.max_x += 1.0f;
    grid.max_y += 1.0f;
    // Each cell sized before it is filled: one allocation a cell instead of
    // a reallocation at every doubling.
    std::vector<std::uint32_t> cell_of(points.size());
    std::vector<std::uint64_t> counts(grid.cells.size(), 0);
    for (std::uint64_t i = 0; i < points.size(); ++i) {
        cell_of[i] =
            static_cast<std::uint32_t>(grid.row_of(points[i].y) * grid.resolution + grid.column_of(points[i].x));
        ++counts[cell_of[i]];
    }
    for (std::size_t c = 0; c < grid.cells.size(); ++c) grid.cells[c].reserve(counts[c]);
    for (std::uint64_t i = 0; i < points.size(); ++i) grid.cells[cell_of[i]].push_back(i);
    return grid;
}

std::uint64_t ScreenPointGrid::column_of(float x) const { return grid_cell(x, min_x, max_x, resolution); }
std::uint64_t ScreenPointGrid::row_of(float y) const { return grid_cell(y, min_y, max_y, resolution); }

float ScreenPointGrid::ring_clearance(std::uint64_t ring) const {
    const float n = static_cast<float>(resolution);
    // A position inside its cell (or beyond the grid's border, clamped to
    // the border cell) is at least `ring` whole cells from any cell
    // outside the ring.
    return static_cast<float>(ring) * std::fmin((max_x - min_x) / n, (max_y - min_y) / n);
}


ViewPickData build_view_pick_data(const document::Model& model, const ViewKey& key) {
    const ViewSetup setup = make_setup(key);
    ViewPickData data;
    data.view_projection = setup.view_projection;
    std::vector<std::uint64_t> editing =
        editing_object_indices(model, document::stage_of_byte(key.stage) != document::Stage::Retopology);
    std::erase_if(editing, [&](std::uint64_t i) { return i >= model.objects.size(); });
    const PickClass form = pick_class_of(key.stage);
    if (form == PickClass::Ray) {
        RayPickData rays;
        for (const std::uint64_t index : editing) rays.objects.push_back({model.objects[index].edit_triangles, index});
        data.source = std::move(rays);
        return data;
    }
    data.source = build_screen_data(model, editing, setup, form == PickClass::ScreenUv);
    return data;
}

}  // namespace tv::view
