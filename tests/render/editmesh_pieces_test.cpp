// A preview in blocks whose records exceed the largest buffer of the
// device lies in pieces: on a device limited to a few kilobytes, every
// piece fits, the pieces draw exactly the triangles and wires of the whole
// arrays, and after edits synced from the update passes' log (and a
// vertex moved in place) they hold, byte for byte, what a first sync of
// the same state makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "editmesh/preview_blocks.h"
#include "platform/gpu/gpu_test_support.h"
#include "render/block_preview_support.h"
#include "render/editmesh_gpu.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace editmesh_pieces_test {

using editmesh::Mesh;

constexpr std::uint64_t kLimit = 32 * 1024;
constexpr auto kScheme = editmesh::RtEditmeshSubdivScheme::CatmullClark;

// What one piece holds, read back.
struct HeldPiece {
    std::vector<StorageVertex> records;
    std::vector<std::uint32_t> triangles, wires;
};

std::string bytes_of(const StorageVertex& record) {
    return {reinterpret_cast<const char*>(&record), sizeof record};
}

// The drawn triangles in order and the drawn segments in any order, each
// as the bytes of the records it draws from.
struct Drawn {
    std::vector<std::string> triangles;
    std::vector<std::string> segments;

    void add_triangle(const StorageVertex& a, const StorageVertex& b, const StorageVertex& c) {
        triangles.push_back(bytes_of(a) + bytes_of(b) + bytes_of(c));
    }
    void add_segment(const StorageVertex& a, const StorageVertex& b) { segments.push_back(bytes_of(a) + bytes_of(b)); }
    void sort() { std::ranges::sort(segments); }
};

Drawn drawn_by_arrays(const EditMeshRenderArrays& a) {
    Drawn drawn;
    const auto& t = a.eval_triangles;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3)
        if (t[i] != t[i + 1] && t[i + 1] != t[i + 2] && t[i] != t[i + 2])
            drawn.add_triangle(a.eval_vertices[t[i]], a.eval_vertices[t[i + 1]], a.eval_vertices[t[i + 2]]);
    for (std::size_t i = 0; i + 1 < a.eval_wires.size(); i += 2)
        if (a.eval_wires[i] != a.eval_wires[i + 1])
            drawn.add_segment(a.eval_vertices[a.eval_wires[i]], a.eval_vertices[a.eval_wires[i + 1]]);
    drawn.sort();
    return drawn;
}

Drawn drawn_by_pieces(const std::vector<HeldPiece>& pieces) {
    Drawn drawn;
    for (const HeldPiece& p : pieces) {
        const auto& t = p.triangles;
        for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
            if (t[i] == t[i + 1] || t[i + 1] == t[i + 2] || t[i] == t[i + 2]) continue;
            drawn.add_triangle(p.records.at(t[i]), p.records.at(t[i + 1]), p.records.at(t[i + 2]));
        }
        for (std::size_t i = 0; i + 1 < p.wires.size(); i += 2)
            if (p.wires[i] != p.wires[i + 1]) drawn.add_segment(p.records.at(p.wires[i]), p.records.at(p.wires[i + 1]));
    }
    drawn.sort();
    return drawn;
}

class EditMeshPiecesTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpu::Limits limits;
        limits.max_buffer_size = kLimit;
        limits.max_storage_buffer_binding_size = kLimit;
        device_ = gpu::test_support::headless_device({}, limits);
        if (!device_) GTEST_SKIP();
        const std::uint32_t zero = 0;
        fallback_ =
            device_.create_buffer_init("fallback", gpu::BufferUsage::Storage, std::as_bytes(std::span(&zero, 1)));
    }

    void sync(EditMeshGpuSlot& slot, const Mesh& source, const Mesh& preview, const document::PreviewRewriteLog& log,
              const document::CageEditLog* cage_edits = nullptr) {
        gpu::CommandEncoder encoder = device_.create_command_encoder("frame");
        const GpuUpload upload{device_, belt_, encoder, fallback_, nullptr};
        bool dirty = true;
        sync_editmesh_gpu(slot, source, preview, false, dirty, upload, {}, &log, nullptr, cage_edits);
        belt_.finish();
        device_.queue().submit(encoder.finish());
        belt_.recall();
    }

    std::vector<HeldPiece> read(const EditMeshGpu& gpu) {
        std::vector<HeldPiece> held;
        for (const EvalPiece& piece : gpu.eval_pieces) {
            using gpu::test_support::read_values;
            held.push_back({read_values<StorageVertex>(device_, piece.records.buffer(), piece.records.length()),
                            read_values<std::uint32_t>(device_, piece.triangles.buffer(), piece.triangles.length()),
                            read_values<std::uint32_t>(device_, piece.wires.buffer(), piece.wires.length())});
        }
        return held;
    }

    gpu::Device device_;
    gpu::Buffer fallback_;
    gpu::StagingBelt belt_{1024};
};

bool same_bytes(const std::vector<HeldPiece>& a, const std::vector<HeldPiece>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto equal = [](const auto& x, const auto& y) {
            return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0;
        };
        if (!equal(a[i].records, b[i].records) || a[i].triangles != b[i].triangles || a[i].wires != b[i].wires)
            return false;
    }
    return true;
}

TEST_F(EditMeshPiecesTest, APreviewBeyondOneBufferIsDrawnFromPiecesThatFollowTheLog) {
    Mesh cage = test_support::grid(10, 6);
    for (editmesh::Vec3& p : cage.vdata.positions) p = {0.4f * p.x, 0.4f * p.y, 0.05f * p.x * p.y - 0.1f * p.y};
    cage.note_change();
    auto preview = editmesh::BlockPreview::build(test::mirrored_across_x(cage), cage.face_count(), kScheme, 2);
    ASSERT_TRUE(preview.has_value());
    document::PreviewRewriteLog log = test::log_of_build(*preview);
    // What the edits wrote into the cage, as the update pass records it.
    document::CageEditLog cage_edits;
    cage_edits.append(cage.take_edits());
    Mesh evaluated = preview->mesh().clone();
    EditMeshGpuSlot slot;
    sync(slot, cage, evaluated, log, &cage_edits);
    ASSERT_TRUE(slot.gpu.has_value()) << "the records exceed one buffer, not the device";
    ASSERT_GT(slot.uploaded.eval_vertices.size() * sizeof(StorageVertex), 4 * kLimit);
    ASSERT_GT(slot.gpu->eval_pieces.size(), 4u);
    for (const EvalPiece& piece : slot.gpu->eval_pieces) EXPECT_LE(piece.records.byte_size(), kLimit);
    EXPECT_EQ(drawn_by_pieces(read(*slot.gpu)).triangles, drawn_by_arrays(slot.uploaded).triangles);
    EXPECT_EQ(drawn_by_pieces(read(*slot.gpu)).segments, drawn_by_arrays(slot.uploaded).segments);

    // Edits at the mirror plane and away from it, a seam, then a vertex
    // moved in place; each synced from the log into the same slot, but for
    // the last edit, whose pass the log names whole, and the cage's records
    // from the record of its edits, but for the seam's.
    constexpr int kWholePass = 5;
    for (int step = 0; step <= kWholePass; ++step) {
        SCOPED_TRACE(step);
        if (step != 4) {
            constexpr std::array<editmesh::FaceId, 6> kSplit = {10, 0, 0, 45, 0, 52};
            const editmesh::FaceId f = kSplit[static_cast<std::size_t>(step)];
            if (step == 2) {
                cage.edata.flags[9] |= editmesh::kEdgeSeam;
                cage.note_change();
            } else {
                const std::vector<editmesh::VertexId> corners = test_support::face_vertices(cage, f);
                ASSERT_TRUE(cage.split_face(f, corners[0], corners[2]));
            }
            cage_edits.append(cage.take_edits());
            ASSERT_TRUE(preview->update(test::mirrored_across_x(cage), cage.face_count()));
            editmesh::RewrittenSlots pass = preview->rewritten();
            pass.whole = pass.whole || step == kWholePass;
            log.append(std::move(pass));
            evaluated = preview->mesh().clone();
            evaluated.note_change();
        } else {
            evaluated.vdata.positions[7].z += 0.25f;
        }
        sync(slot, cage, evaluated, log, &cage_edits);
        ASSERT_TRUE(slot.gpu.has_value());
        EXPECT_EQ(slot.rewrites.preview_made_whole, step == kWholePass);
        // The seam was written directly: its record is whole.
        if (step != 4) {
            EXPECT_EQ(slot.rewrites.cage_from_edits, step != 2);
        }
        const std::vector<HeldPiece> held = read(*slot.gpu);
        std::uint64_t total = 0;
        for (const EvalPiece& piece : slot.gpu->eval_pieces)
            total += piece.records.byte_size() + piece.triangles.byte_size() + piece.wires.byte_size();
        EXPECT_LT(slot.uploaded_bytes * 4, total) << "the edit's neighbourhood alone is written";

        EditMeshGpuSlot first;
        sync(first, cage, evaluated, log, &cage_edits);
        ASSERT_TRUE(first.gpu.has_value());
        EXPECT_TRUE(same_bytes(held, read(*first.gpu)));
        EXPECT_EQ(slot.uploaded.source_vertices.size(), first.uploaded.source_vertices.size());
        EXPECT_EQ(0, std::memcmp(slot.uploaded.source_vertices.data(), first.uploaded.source_vertices.data(),
                                 first.uploaded.source_vertices.size() * sizeof(StorageVertex)));
        EXPECT_EQ(slot.uploaded.source_triangles, first.uploaded.source_triangles);
        const Drawn drawn = drawn_by_pieces(held), expected = drawn_by_arrays(first.uploaded);
        EXPECT_EQ(drawn.triangles, expected.triangles);
        EXPECT_EQ(drawn.segments, expected.segments);
    }
}

}  // namespace editmesh_pieces_test
}  // namespace tv::render
