#include "toolkit/element.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace tv::toolkit {
namespace {

using namespace testing;

TEST(ElementTree, RebuildKeepsWidgetStateOfChildrenWithTheSameId) {
    auto ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"first", "second"});
    auto root_widget = std::make_unique<Root>();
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
    root.view_state = 0;
    EXPECT_TRUE(update_tree(root, ctx));
    EXPECT_EQ(probe_of(root.children[0]).retained, 5);
    EXPECT_EQ(probe_of(root.children[1]).retained, 0);
    EXPECT_EQ(root.children[1].path.length, 1);
    EXPECT_EQ(root.children[1].path.indices[0], 1);
}

TEST(ElementTree, DisabledParentDisablesItsSubtree) {
    auto root_widget = std::make_unique<Root>();
    root_widget->build = [] {
        std::vector<Element> out;
        out.push_back(probe("parent", nullptr).with_child(probe("child", nullptr)));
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
    for (int depth = 0; depth < 32; ++depth) e = &e->children[0];
    EXPECT_EQ(e->path.length, 32);
    EXPECT_EQ(e->children[0].view_state, 0);
}

TEST(ElementTree, CloneSharesSharedStateAndStartsFresh) {
    auto journal = std::make_shared<Journal>();
    Element source = probe("source", journal).with_child(probe("child", journal)).with_id("x");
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
    probe_of(source).retained = 9;
    EXPECT_EQ(widget.retained, 3);
}

TEST(ElementTree, LayerTemplatesGiveIndependentRoots) {
    LayerDesc desc = layer_of([] { return std::vector<Element>{}; });
    auto a = Layer::from_template(desc, 1);
    auto b = Layer::from_template(desc, 2);
    EXPECT_NE(a->desc.root.get(), b->desc.root.get());
    EXPECT_TRUE(a->flags.rebuild && a->flags.layout && a->flags.paint);
    EXPECT_EQ(a->phase, LayerPhase::New);
}

}  // namespace
}  // namespace tv::toolkit
