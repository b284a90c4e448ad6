#pragma once

// GLSL 4.50 texts of the viewport's programs, kept in files of their own
// under shaders/. Each text holds every entry point of its module; the
// shared helpers (frame and object data, depth bias, signed distances,
// colours) are composed in front of a text by viewport_pipelines.cpp.

namespace tv::render::shaders {

extern const char kDrawListUniforms[];
extern const char kDrawListShapes[];
extern const char kDrawListImages[];
extern const char kCommon[];
extern const char kSceneGround[];
extern const char kUvBackground[];
extern const char kPackerPreview[];
extern const char kTarget[];
extern const char kTargetCulling[];
extern const char kEditMeshRtActive[];
extern const char kEditMeshUv2dActive[];
extern const char kWireSegment[];
extern const char kThickWireframe[];
extern const char kOkhslAdjust[];
extern const char kIslandColor[];
extern const char kInference[];
extern const char kVertexDiscs[];
extern const char kBuildPoints[];
extern const char kEditMeshRtPreview[];
extern const char kEditMeshUv3dActive[];
extern const char kEditMeshBk[];
extern const char kLineWireframes[];
extern const char kUvSymmetryWireframe[];

}  // namespace tv::render::shaders
