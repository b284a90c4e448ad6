#include "action_fixture.h"

#include "support/mesh_builders.h"

namespace tv::actions::test {
namespace {

class ActionFixtureTest : public ActionFixture {
protected:
    ActionFixtureTest() {
        state->model.texture_sets.emplace_back();
        document::Object object;
        object.name = "Object";
        object.editmesh.source_mesh = test_support::grid(2, 1);
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        for (auto& uv : state->model.objects[0].editmesh.source_mesh.hdata.uvs) uv = {0.25f, 0.5f};
    }
};

// The harness itself: a step through the real dispatcher, undone and
// redone byte for byte, and a frame run afterwards.
TEST_F(ActionFixtureTest, AnActionIsUndoneAndRedoneByteForByte) {
    expect_undoable(ClearUvMapping{{0}}, "Clear UV Mapping");
    run_frame();
    EXPECT_TRUE(notices().empty());
}

}  // namespace
}  // namespace tv::actions::test
