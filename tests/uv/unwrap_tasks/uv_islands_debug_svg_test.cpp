/*
 * Draws the islands of the edited objects as SVG text and writes that text to a file on request.
 * The first two tests check the string itself, the last one the switch, the file's content and the
 * folder's permissions.
 */
#include "uv/unwrap_tasks/uv_islands_debug_svg.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "uv_document.h"

namespace tv::uv {
namespace {

using editmesh::Mesh;
using editmesh::Vec2;
using test::UvDocument;

constexpr const char* kEmptySvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024" />)";

class DebugSvgTest : public UvDocument {};

// Counts the places where what starts in text.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(DebugSvgTest, NothingToDrawIsOneEmptyElement) {
    EXPECT_EQ(uv_islands_debug_svg(model, {}), kEmptySvg);
    add_object(Mesh{});
    // Object 0 has no faces and index 7 does not exist; both are passed over.
    const std::vector<std::uint64_t> editing{0, 7};
    EXPECT_EQ(uv_islands_debug_svg(model, editing), kEmptySvg);
}

TEST_F(DebugSvgTest, UnitSquareIsFramedWithAFivePercentMargin) {
    add_object(test_support::grid(1, 1));
    test_support::project_uvs_xy(mesh_of(0));
    const std::vector<std::uint64_t> editing{0};
    const std::string svg = uv_islands_debug_svg(model, editing);
    EXPECT_EQ(
        svg.rfind(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">)", 0),
        0u);
    EXPECT_EQ(count(svg, "<polygon "), 1u);
    // The margin makes the frame 1.1 wide, so one UV unit is 1024 / 1.1 = 930.91 pixels. 0 lands
    // at 0.05 × 930.91 = 46.55 and 1 at 977.45. SVG's y runs downwards, so v is flipped.
    EXPECT_NE(svg.find("46.55,977.45"), std::string::npos);  // UV (0, 0)
    EXPECT_NE(svg.find("977.45,46.55"), std::string::npos);  // UV (1, 1)
    EXPECT_NE(svg.find(R"x(" fill="rgb(200,200,200)" />)x"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
    const std::size_t points = svg.find("points=\"");
    // The 8 skips the opening text points=" itself, so this finds the closing quote.
    const std::size_t end = svg.find('"', points + 8);
    EXPECT_EQ(count(svg.substr(points, end - points), ","), 4u);  // a quad: four points
}

TEST_F(DebugSvgTest, WritesOnlyBehindTheSwitchIntoAPrivateFolder) {
    add_object(test_support::grid(2, 1));
    test_support::project_uvs_xy(mesh_of(0));
    const std::vector<std::uint64_t> editing{0};
    EXPECT_FALSE(write_uv_islands_debug_svg(model, editing, false).has_value());

    const auto written = write_uv_islands_debug_svg(model, editing, true);
    ASSERT_TRUE(written.has_value()) << written.error();
    const auto bytes = test_support::read_file(*written);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), uv_islands_debug_svg(model, editing));
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat folder {};
    ASSERT_EQ(::stat(written->parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    std::filesystem::remove_all(written->parent_path());
}

}  // namespace
}  // namespace tv::uv
