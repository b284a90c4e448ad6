/*
 * Test data starts as a RawRecord, which append_record serialises field by field and stream_of
 * prefixes with a record count. Nothing is validated on the way, so a test can write contradictory
 * counts or bad indices on purpose. The parsed function skips the bytes and builds the
 * TemplateRecord directly from the same source.
 */
#pragma once

// Writes template records and streams in the library's byte layout, for the
// reader and library tests.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "models/patch_template.h"

namespace tv::models::test_records {

struct RawRecord {
    std::array<std::uint8_t, 16> id{};
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint8_t> face_sizes;
    std::vector<std::uint32_t> corners;
    // Overrides of the stored counts (0: the true count).
    std::uint32_t stored_n = 0;
    // Because 0 means no override, a stored count of zero needs an empty vector, not an override.
    std::uint32_t stored_m = 0;
    std::uint32_t stored_q = 0;
};

inline void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
    // Writes the lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// A record takes 16 id bytes, 12 bytes of counts, 12 per vertex, 1 per face and 4 per corner. For
// the unit quad that is 16 + 12 + 48 + 1 + 16 = 93.
inline void append_record(std::vector<std::byte>& out, const RawRecord& r) {
    for (std::uint8_t b : r.id) out.push_back(static_cast<std::byte>(b));
    put_u32(out, r.stored_n ? r.stored_n : static_cast<std::uint32_t>(r.positions.size()));
    put_u32(out, r.stored_m ? r.stored_m : static_cast<std::uint32_t>(r.face_sizes.size()));
    put_u32(out, r.stored_q ? r.stored_q : static_cast<std::uint32_t>(r.corners.size()));
    for (const auto& p : r.positions) {
        // Copying the bit pattern lets infinities and NaNs reach the stream unchanged.
        for (float c : p) put_u32(out, std::bit_cast<std::uint32_t>(c));
    }
    for (std::uint8_t s : r.face_sizes) out.push_back(static_cast<std::byte>(s));
    for (std::uint32_t c : r.corners) put_u32(out, c);
}

// The declared count is written as given, even when it differs from the number of records that
// follow.
inline std::vector<std::byte> stream_of(const std::vector<RawRecord>& records, std::uint32_t declared) {
    std::vector<std::byte> out;
    put_u32(out, declared);
    for (const RawRecord& r : records) append_record(out, r);
    return out;
}

inline std::vector<std::byte> stream_of(const std::vector<RawRecord>& records) {
    return stream_of(records, static_cast<std::uint32_t>(records.size()));
}

// The single quad of the format's example: corners 0, 1, 3, 2 (93 bytes).
inline RawRecord unit_quad() {
    RawRecord r;
    for (std::uint8_t i = 0; i < 16; ++i) r.id[i] = i;
    r.positions = {{-1, 0, 1}, {1, 0, 1}, {-1, 0, -1}, {1, 0, -1}};
    r.face_sizes = {4};
    // Vertices 2 and 3 are swapped in the corner list because the positions run row by row. This
    // order walks round the edge, while 0, 1, 2, 3 would cross itself.
    r.corners = {0, 1, 3, 2};
    return r;
}

// A strip of `count` unit quads along x (faces clockwise in (x, z)).
inline RawRecord quad_strip(std::uint32_t count) {
    RawRecord r;
    for (std::uint32_t i = 0; i <= count; ++i) {
        r.positions.push_back({static_cast<float>(i), 0, 1});
        r.positions.push_back({static_cast<float>(i), 0, 0});
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        r.face_sizes.push_back(4);
        // Quad i joins vertex pair i to pair i + 1, so neighbours share two vertices: quad 0 is 0,
        // 2, 3, 1 and quad 1 is 2, 4, 5, 3.
        r.corners.insert(r.corners.end(), {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    }
    return r;
}

// The raw id and the stored count overrides are ignored: every result has the same id of 32 zeros,
// and its sizes come from the vectors.
inline TemplateRecord parsed(const RawRecord& raw) {
    TemplateRecord record{.id = std::string(32, '0')};
    for (const auto& p : raw.positions) record.positions.push_back({p[0], p[1], p[2]});
    record.face_sizes = raw.face_sizes;
    record.corner_indices = raw.corners;
    return record;
}

}  // namespace tv::models::test_records
