// Target hierarchies built off the window's thread: the update pass leaves
// a read document's pieces, and those a visibility change touched, pending
// while a build runs elsewhere, and the hierarchies it installs answer
// picks as those of a build on the spot do.

#include "document/update/target_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "document/model.h"
#include "document/update/update_pass.h"
#include "target/target_lod.h"
#include "target/visibility.h"
#include "update_test_support.h"

namespace tv::document {
namespace {

using test_support::mesh_target;
using test_support::object_with;
using test_support::sphere_piece;

// Builds wait here until the test runs them.
struct HeldBuilds {
    std::vector<std::function<void()>> held;
    HeldBuilds() {
        set_target_build_launcher([this](std::function<void()> build) { held.push_back(std::move(build)); });
    }
    ~HeldBuilds() { set_target_build_launcher({}); }
    void run_all() {
        auto now = std::move(held);
        held.clear();
        for (auto& build : now) build();
    }
};

Object sphere_object() {
    Object o = object_with(test_support::grid(1, 1));
    o.target = mesh_target({sphere_piece(1.0f, 24, 32), sphere_piece(0.5f, 12, 16)});
    return o;
}

// Rays from all round onto the spheres: what each hits, if anything.
std::vector<std::optional<std::pair<float, std::uint32_t>>> picks(const Object& o) {
    std::vector<std::optional<std::pair<float, std::uint32_t>>> out;
    for (int i = 0; i < 64; ++i) {
        const float a = 0.1f * static_cast<float>(i), b = 0.37f * static_cast<float>(i);
        const Vec3 from{3.0f * std::cos(a) * std::cos(b), 3.0f * std::sin(b), 3.0f * std::sin(a) * std::cos(b)};
        const Vec3 direction{-from.x, -from.y + 0.05f * static_cast<float>(i % 5), -from.z};
        const auto hit = cast_target_ray(o, from, direction);
        if (hit) {
            out.emplace_back(std::pair{hit->hit.t, hit->hit.triangle});
        } else {
            out.emplace_back();
        }
    }
    return out;
}

// The same object with its hierarchies built on the spot.
std::vector<std::optional<std::pair<float, std::uint32_t>>> picks_built_now(const Object& o) {
    Object copy = o.clone();
    copy.target_bvhs.clear();
    build_target_bvhs(copy);
    return picks(copy);
}

void hide_every_third(Object& o) {
    for (target::TargetGeometry& piece : *o.target->pieces()) {
        for (std::uint32_t t = 0; t < piece.triangle_count(); t += 3) piece.triangle_hidden.set(t, true);
        target::refresh_visibility(piece);
    }
}

// A model with the spheres, after its first pass: their build held back.
class HeldTargetBuild : public ::testing::Test {
protected:
    HeldTargetBuild() {
        model.objects.push_back(sphere_object());
        model.update_object_meshes(false);
    }
    HeldBuilds builds;
    Model model;
    Object& o() { return model.objects[0]; }
};

TEST_F(HeldTargetBuild, PassLeavesPiecesPendingAndTheBuildAnswersPicksAsOneOnTheSpot) {
    Object& o = this->o();
    // The pass returned with the build still held back: nothing built yet.
    ASSERT_EQ(builds.held.size(), 1u);
    EXPECT_TRUE(target_build_running(o));
    EXPECT_EQ(built_target_bvh(o, 0), nullptr);
    EXPECT_FALSE(collect_target_build(o, false)) << "not finished";
    EXPECT_EQ(o.target->pieces()->at(0).draw_levels, nullptr);

    builds.run_all();
    ASSERT_TRUE(collect_target_build(o, false));
    EXPECT_FALSE(target_build_running(o));
    for (std::size_t i = 0; i < 2; ++i) {
        const target::TargetGeometry& piece = o.target->pieces()->at(i);
        EXPECT_NE(built_target_bvh(o, i), nullptr);
        ASSERT_NE(piece.draw_levels, nullptr);
        EXPECT_TRUE(piece.draw_levels->describes(piece));
        EXPECT_NE(piece.bvh, nullptr);
        EXPECT_NE(o.target_bvhs[i].interior, nullptr);
    }
    EXPECT_TRUE(o.update_flags.preview_dirty) << "the preview snaps again";
    const auto seen = picks(o);
    EXPECT_EQ(seen, picks_built_now(o));
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](const auto& p) { return p.has_value(); }), 32);

    // A visibility change: pending again, and after the build hidden
    // triangles are missed as by a build on the spot.
    hide_every_third(o);
    model.update_object_meshes(false);
    ASSERT_EQ(builds.held.size(), 1u);
    EXPECT_EQ(built_target_bvh(o, 0), nullptr);
    builds.run_all();
    ASSERT_TRUE(collect_target_builds(model, false));
    const auto hidden = picks(o);
    EXPECT_EQ(hidden, picks_built_now(o));
    EXPECT_NE(hidden, seen);
}

TEST_F(HeldTargetBuild, BuildOfArraysChangedMeanwhileIsDroppedAndBuiltAgain) {
    Object& o = this->o();
    ASSERT_EQ(builds.held.size(), 1u);
    // Hidden while the first build runs: it describes the old arrays.
    hide_every_third(o);
    builds.run_all();
    EXPECT_FALSE(collect_target_build(o, false)) << "nothing of the old arrays installed";
    EXPECT_EQ(built_target_bvh(o, 0), nullptr);
    ASSERT_EQ(builds.held.size(), 1u) << "a build for the new arrays";
    builds.run_all();
    ASSERT_TRUE(collect_target_build(o, false));
    EXPECT_EQ(picks(o), picks_built_now(o));
}

// Levels missing beside a built hierarchy: the build makes the levels
// alone, the hierarchy stays the one built before.
TEST_F(HeldTargetBuild, MissingLevelsAloneAreBuiltAndInstalled) {
    Object& o = this->o();
    builds.run_all();
    ASSERT_TRUE(collect_target_build(o, false));
    const editmesh::BvhNode* nodes = built_target_bvh(o, 0)->nodes().data();
    o.update_flags.preview_dirty = false;
    o.target->pieces()->at(0).draw_levels.reset();
    model.update_object_meshes(false);
    ASSERT_EQ(builds.held.size(), 1u);
    builds.run_all();
    EXPECT_TRUE(collect_target_build(o, false)) << "the levels want drawing";
    EXPECT_NE(o.target->pieces()->at(0).draw_levels, nullptr);
    EXPECT_EQ(built_target_bvh(o, 0)->nodes().data(), nodes);
    EXPECT_FALSE(o.update_flags.preview_dirty) << "no new hierarchy to snap onto";
}

TEST(TargetBuild, WaitingCollectInstallsABuildRunningElsewhere) {
    set_target_build_launcher(threaded_target_builds());
    Model model;
    model.objects.push_back(sphere_object());
    model.update_object_meshes(false);
    // A pick waits for the build rather than missing the target.
    collect_target_builds(model, true);
    set_target_build_launcher({});
    const Object& o = model.objects[0];
    EXPECT_FALSE(target_build_running(o));
    ASSERT_NE(built_target_bvh(o, 1), nullptr);
    EXPECT_EQ(picks(o), picks_built_now(o));
}

}  // namespace
}  // namespace tv::document
