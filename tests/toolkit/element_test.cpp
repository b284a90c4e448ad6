/*
 * Checks how an element tree is rebuilt, cloned, laid out and released. Most tests build a small
 * tree from a Root or Chain widget, run update_tree on it and read the resulting children, paths
 * and view_state. State is planted straight in a Probe's retained field, so a later read shows
 * whether a rebuild or clone carried it over. Setting view_state to 0 before a further update is
 * how these tests ask for the view to run again.
 */
#include "toolkit/element.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/layout.h"

namespace tv::toolkit {
namespace {

using namespace testing;

TEST(ElementTree, RebuildKeepsWidgetStateOfChildrenWithTheSameId) {
    auto ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"first", "second"});
    auto root_widget = std::make_unique<Root>();
    // The lambda shares ids with the test, so editing the vector changes what the next rebuild
    // returns without touching the widget.
    root_widget->build = [ids] {
        std::vector<Element> out;
        for (const std::string& id : *ids) out.push_back(probe(id, nullptr).with_id(id));
        return out;
    };
    Element root(std::move(root_widget));
    UpdateContext ctx;
    EXPECT_TRUE(update_tree(root, ctx));
    probe_of(root.children[0]).retained = 5;
    probe_of(root.children[1]).retained = 7;
    EXPECT_FALSE(update_tree(root, ctx));  // nothing to refresh

    (*ids)[1] = "renamed";
    // Changing ids alone does not rebuild anything; the view runs again only because view_state is
    // put back to 0.
    root.view_state = 0;
    EXPECT_TRUE(update_tree(root, ctx));
    EXPECT_EQ(probe_of(root.children[0]).retained, 5);
    // No old child is called "renamed", so the 7 held by "second" is not handed over and the new
    // probe keeps its default of 0, although it sits in the same position.
    EXPECT_EQ(probe_of(root.children[1]).retained, 0);
    EXPECT_EQ(root.children[1].path.length, 1);
    EXPECT_EQ(root.children[1].path.indices[0], 1);
}

TEST(ElementTree, DisabledParentDisablesItsSubtree) {
    auto root_widget = std::make_unique<Root>();
    root_widget->build = [] {
        std::vector<Element> out;
        out.push_back(probe("parent", nullptr).with_child(probe("child", nullptr)));
        // Only the parent is marked; the child must report disabled through the update, not
        // through a flag of its own.
        out[0].disabled = true;
        return out;
    };
    Element root(std::move(root_widget));
    update_tree(root, UpdateContext{});
    EXPECT_TRUE(root.children[0].children[0].is_disabled());
}

// Each level's view builds the next level, 40 deep.
class Chain : public Widget {
public:
    explicit Chain(int depth, std::shared_ptr<int> views) : depth_(depth), views_(std::move(views)) {}
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Chain>(*this); }
    std::optional<std::vector<Element>> view(const UpdateContext&) override {
        ++*views_;
        std::vector<Element> out;
        // The view stops adding children at depth 40, so an update without a depth limit would run
        // 41 views, well above the 33 expected below.
        if (depth_ < 40) out.emplace_back(std::make_unique<Chain>(depth_ + 1, views_));
        return out;
    }

private:
    int depth_;
    std::shared_ptr<int> views_;
};

TEST(ElementTree, ElementsBeyondTheDepthOfPathsAreNotUpdated) {
    auto views = std::make_shared<int>(0);
    Element root(std::make_unique<Chain>(0, views));
    update_tree(root, UpdateContext{});
    // The root and 32 levels below it can be addressed; the 33rd level
    // below exists but is never refreshed.
    EXPECT_EQ(*views, 33);
    Element* e = &root;
    // The 32nd step lands on the last element whose view ran. That view created one more child,
    // which is why children[0] can be read below while its view_state is still 0.
    for (int depth = 0; depth < 32; ++depth) e = &e->children[0];
    EXPECT_EQ(e->path.length, 32);
    EXPECT_EQ(e->children[0].view_state, 0);
}

TEST(ElementTree, CloneSharesSharedStateAndStartsFresh) {
    auto journal = std::make_shared<Journal>();
    Element source = probe("source", journal).with_child(probe("child", journal)).with_id("x");
    // These values all differ from those of a new element, so a copy that wrongly took over
    // view_state or the clip fields would show it.
    probe_of(source).retained = 3;
    source.view_state = 1;
    source.paint_clip_count = 4;
    source.paint_clip_mask = 0xF;
    const std::vector<Element> copies = clone_tree(std::span(&source, 1));
    ASSERT_EQ(copies.size(), 1u);
    const Element& copy = copies[0];
    EXPECT_EQ(copy.id, source.id);
    EXPECT_EQ(copy.view_state, 0);
    EXPECT_EQ(copy.paint_clip_count, 0);
    EXPECT_EQ(copy.paint_clip_mask, 0u);
    ASSERT_EQ(copy.children.size(), 1u);
    const auto& widget = static_cast<const Probe&>(*copy.widget);
    EXPECT_EQ(widget.journal, journal);
    EXPECT_NE(copy.widget.get(), source.widget.get());
    // Changing the source after cloning proves that retained was copied by value, while the
    // journal pointer above is shared on purpose.
    probe_of(source).retained = 9;
    EXPECT_EQ(widget.retained, 3);
}

// A chain of `depth` probes below one probe, each with an identity key and a
// retained value, built without recursion.
Element element_test_deep_chain(int depth, int retained) {
    Element top = probe("top", nullptr).with_id("link");
    Element* tail = &top;
    for (int i = 0; i < depth; ++i) {
        tail->children.push_back(probe("link", nullptr, {px(1), px(1)}).with_id("link"));
        // The pointer stays valid because nothing more is added to this vector; the next link goes
        // into the new tail's own children.
        tail = &tail->children.back();
        tail->offset = {px(1), 0};
        probe_of(*tail).retained = retained;
    }
    return top;
}

// Far deeper than a thread's stack allows one frame per level.
constexpr int kElementTestDeep = 100'000;

TEST(ElementTree, DeepTreesArePlacedClonedRebuiltAndReleasedWithoutRecursion) {
    {
        // The inner block matters: chain and its copy are destroyed at its end, so releasing
        // 100,000 nested levels is part of the test.
        Element chain = element_test_deep_chain(kElementTestDeep, 4);
        Theme theme{dark_theme_data()};
        const LayoutContext lctx{&theme, nullptr};
        layout_tree(chain, lctx, {px(10), px(10)}, true);
        place_tree(chain, lctx, {px(2), 0});
        const Element* deepest = &chain;
        while (!deepest->children.empty()) deepest = &deepest->children[0];
        // The 1 px offsets set while building must not add up here: after layout and placement the
        // deepest link is expected at the 2 px origin, not 100,000 px further on.
        EXPECT_EQ(deepest->position.x, px(2));

        const Element copy = clone_element(chain);
        const Element* e = &copy;
        int levels = 0;
        while (!e->children.empty()) {
            e = &e->children[0];
            ++levels;
        }
        EXPECT_EQ(levels, kElementTestDeep);
        EXPECT_EQ(static_cast<const Probe&>(*e->widget).retained, 4);
    }
    // A rebuild hands the old chain's state down the new one, level by level.
    auto generation = std::make_shared<int>(0);
    auto root_widget = std::make_unique<Root>();
    root_widget->build = [generation] {
        std::vector<Element> out;
        // The first build plants 9 in the links and the second plants 0, so a 9 at the bottom of
        // the second tree can only have been restored from the first.
        out.push_back(element_test_deep_chain(kElementTestDeep, *generation == 0 ? 9 : 0));
        ++*generation;
        return out;
    };
    Element root(std::move(root_widget));
    update_tree(root, UpdateContext{});
    root.view_state = 0;
    update_tree(root, UpdateContext{});
    // Without this guard the check below could pass on the first tree, whose links hold 9 from the
    // start.
    ASSERT_EQ(*generation, 2);
    const Element* e = &root.children[0];
    while (!e->children.empty()) e = &e->children[0];
    EXPECT_EQ(static_cast<const Probe&>(*e->widget).retained, 9);
}

TEST(ElementTree, LayerTemplatesGiveIndependentRoots) {
    LayerDesc desc = layer_of([] { return std::vector<Element>{}; });
    auto a = Layer::from_template(desc, 1);
    auto b = Layer::from_template(desc, 2);
    // One description can serve as the template of several layers, since each gets its own root
    // widget.
    EXPECT_NE(a->desc.root.get(), b->desc.root.get());
    EXPECT_TRUE(a->flags.rebuild && a->flags.layout && a->flags.paint);
    EXPECT_EQ(a->phase, LayerPhase::New);
}

}  // namespace
}  // namespace tv::toolkit
