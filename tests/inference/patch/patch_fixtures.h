#pragma once

// Fill requests on simple targets: a cube's triangles with their ray-cast
// hierarchy, edit meshes of quads lying on its front face, and the request
// a viewport looking straight at that face would send.

#include <array>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/object.h"
#include "editmesh/mesh.h"
#include "editmesh/mesh_bvh.h"
#include "inference/patch/patch_stages.h"
#include "inference/requests/fill_request_parameters.h"
#include "inference/requests/inference_requests.h"

namespace tv::inference::patch::fixtures {

using base::Vec3;

inline std::shared_ptr<const std::vector<document::TargetPieceBvh>> target_of(std::vector<Vec3> corners,
                                                                             std::vector<std::uint32_t> triangles) {
    return triangle_target_request(std::move(corners), std::move(triangles), {}, 0).value().target;
}

// The square [-1, 1]^2 in the plane z = 0, facing +z.
inline std::shared_ptr<const std::vector<document::TargetPieceBvh>> square_target() {
    return target_of({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3});
}

// The cube [-1, 1]^3, each side two triangles wound counter-clockwise seen
// from outside (normals point out).
inline std::shared_ptr<const std::vector<document::TargetPieceBvh>> cube_target() {
    const std::array<std::array<Vec3, 4>, 6> sides = {{
        {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},      // +z
        {{{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},  // -z
        {{{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},      // +x
        {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},  // -x
        {{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},      // +y
        {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},  // -y
    }};
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
    for (const auto& side : sides) {
        const auto base = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), side.begin(), side.end());
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
    }
    return target_of(std::move(positions), std::move(indices));
}

// The unit sphere around the origin, the poles on the y axis, as rings x
// segments quads of two triangles each, wound counter-clockwise seen from
// outside.
inline std::shared_ptr<const std::vector<document::TargetPieceBvh>> sphere_target(std::uint32_t rings = 128,
                                                                                 std::uint32_t segments = 256) {
    constexpr float kPi = 3.14159265f;
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i <= rings; ++i)
        for (std::uint32_t j = 0; j <= segments; ++j) {
            const float theta = kPi * static_cast<float>(i) / static_cast<float>(rings);
            const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
            positions.push_back({std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
        }
    for (std::uint32_t i = 0; i < rings; ++i)
        for (std::uint32_t j = 0; j < segments; ++j) {
            const std::uint32_t a = i * (segments + 1) + j, b = a + 1, c = a + segments + 1, d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    return target_of(std::move(positions), std::move(indices));
}

// An n x n grid of quads on the cube's front face (z = 1), spanning
// [-extent, extent], without the quads whose cells lie in [hole_from,
// hole_to) along both axes: an open loop of quads around a square hole.
inline editmesh::Mesh front_frame(std::uint32_t n, float extent, std::uint32_t hole_from, std::uint32_t hole_to) {
    editmesh::Mesh mesh;
    const float step = 2.0f * extent / static_cast<float>(n);
    for (std::uint32_t y = 0; y <= n; ++y)
        for (std::uint32_t x = 0; x <= n; ++x)
            mesh.add_vertex({-extent + step * static_cast<float>(x), -extent + step * static_cast<float>(y), 1.0f});
    const auto id = [n](std::uint32_t x, std::uint32_t y) { return y * (n + 1) + x; };
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            const bool hole = x >= hole_from && x < hole_to && y >= hole_from && y < hole_to;
            if (hole) continue;
            const std::array<editmesh::VertexId, 4> quad = {id(x, y), id(x + 1, y), id(x + 1, y + 1), id(x, y + 1)};
            (void)mesh.add_face(quad);
        }
    return mesh;
}

inline document::Camera front_camera(float distance = 4.5f) {
    document::Camera camera;
    camera.position = {0.0f, 0.0f, distance};
    camera.forward = {0.0f, 0.0f, -1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.near = 0.1f;
    camera.far = 100.0f;
    camera.projection = {document::ProjectionKind::Perspective, 0.75f};
    return camera;
}

inline inference::requests::FillRequestParameters front_parameters(std::int32_t width = 1024,
                                                                   std::int32_t height = 1024) {
    inference::requests::FillRequestParameters parameters;
    parameters.camera = front_camera();
    parameters.viewport_width = width;
    parameters.viewport_height = height;
    parameters.target = cube_target();
    parameters.depth_tolerance = 0.05f;
    parameters.skip_learned_fields = true;
    return parameters;
}

inline inference::requests::InferenceRequest fill_request(editmesh::Mesh mesh,
                                                          inference::requests::FillRequestParameters parameters,
                                                          std::vector<document::Guide> guides = {}) {
    inference::requests::InferenceRequest request;
    request.kind = document::InferenceKind::Fill;
    request.mesh = std::make_shared<const editmesh::Mesh>(std::move(mesh));
    request.guides = std::make_shared<const std::vector<document::Guide>>(std::move(guides));
    request.parameters = std::make_shared<const inference::requests::FillRequestParameters>(std::move(parameters));
    request.cancel = std::make_shared<std::atomic<bool>>(false);
    return request;
}

}  // namespace tv::inference::patch::fixtures
