// write_target_picture_key writes over the key it is given, so that the
// frames of a steady stream of cage edits allocate nothing for the kept
// target picture's key. Counts the calls of the global operator new while a
// frame's key is written into storage an earlier frame left.

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/headless_viewport.h"
#include "support/allocation_counter.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"

namespace tv::render {
namespace {

using test_support::AllocationCounter;

constexpr auto kRole = view::ViewportRole::RetopoPrimary;

target::Target ball() {
    auto made = target::Target::from_mesh_arrays(test_support::closed_sphere_arrays(16, 32));
    if (!made) std::abort();
    return std::move(*made);
}

class TargetPictureKeyAllocations : public test::HeadlessViewportTest {
protected:
    // Two objects with targets and cages, synced and drawn once.
    void SetUp() override {
        test::HeadlessViewportTest::SetUp();
        if (!viewport_) return;
        for (int i = 0; i < 2; ++i) {
            document::Object& object = view_.model.objects.emplace_back();
            object.target = ball();
            object.editmesh.source_mesh = test_support::grid(4, 4);
        }
        view_.model.active_object = 0;
        inputs_.camera = test::looking_down(4.0f);
        do {
            test::render_document(*viewport_, view_, kRole, inputs_);
        } while (view_.scene.target_uploads_pending);
    }

    ViewportRenderInputs inputs() const {
        return {.state = viewport_->state,
                .framebuffer = &viewport_->framebuffer,
                .scene = view_.scene,
                .model = view_.model,
                .background = view_.background,
                .overlays = view_.overlays,
                .debug_target = view_.debug_target};
    }

    test::DocumentView view_;
    FrameInputs inputs_;
};

TEST_F(TargetPictureKeyAllocations, NoneWhenTheKeyIsWrittenAgainOrShrinks) {
    TargetPictureKey key;
    write_target_picture_key(kRole, inputs(), key);
    ASSERT_EQ(key.objects.size(), 2u);
    ASSERT_FALSE(key.objects[1].target_serials.empty());
    const TargetPictureKey both = key;

    // The same frame again: every entry written over in place.
    {
        const AllocationCounter counter(AllocationCounter::Threads::Calling);
        write_target_picture_key(kRole, inputs(), key);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(key, both);

    // One object hidden: the key loses an entry, and equals a fresh one.
    view_.model.objects[1].effective_visibility = false;
    {
        const AllocationCounter counter(AllocationCounter::Threads::Calling);
        write_target_picture_key(kRole, inputs(), key);
        EXPECT_EQ(counter.count(), 0u);
    }
    TargetPictureKey fresh;
    write_target_picture_key(kRole, inputs(), fresh);
    EXPECT_EQ(key, fresh);
    ASSERT_EQ(key.objects.size(), 1u);
    EXPECT_EQ(key.objects[0].index, 0u);
}

}  // namespace
}  // namespace tv::render
