/*
 * Feeds lists of names through sanitize_export_file_name, one registry per list, and compares the
 * whole list of results. The registry remembers the names it has given out, so the order within a
 * list matters: an earlier name decides the suffix of a later one.
 */
#include "formatio/export/internal/file_names.h"

#include <gtest/gtest.h>

namespace tv::formatio {
namespace {

// Each row runs a sequence of names through one fresh registry.
TEST(ExportFileNames, SequencesThroughOneRegistry) {
    struct Row {
        const char* name;
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    // Suffixes are settled after cleaning and without regard to case, while the spelling is kept.
    // In the taken-suffix row the last Cube becomes Cube_3, because Cube_2 was already given out.
    const Row rows[] = {
        {"case-blind duplicates", {"Cube", "cube", "Cube"}, {"Cube", "cube_2", "Cube_3"}},
        {"separators", {"a/b", "..\\..\\etc/passwd", "C:x"}, {"a_b", ".._.._etc_passwd", "C_x"}},
        {"dots and spaces only", {"...", "..", ".", " ", ""}, {"Asset", "Asset_2", "Asset_3", "Asset_4", "Asset_5"}},
        {"trailing dots and spaces", {"Body ", "Body. ."}, {"Body", "Body_2"}},
        {"device names",
         {"con.fbx", "Aux", "com7", "COM0", "lpt1.x.y", "console"},
         {"_con.fbx", "_Aux", "_com7", "COM0", "_lpt1.x.y", "console"}},
        {"control characters",
         {"a\tb\nc", "x\x7fy", "p\xc2\x85q", "\xc3\xa9t\xc3\xa9"},
         {"a_b_c", "x_y", "p_q", "\xc3\xa9t\xc3\xa9"}},
        {"reserved punctuation", {"<>:\"|?*#"}, {"________"}},
        {"a taken suffix is skipped", {"Cube", "Cube_2", "Cube_2", "Cube"}, {"Cube", "Cube_2", "Cube_2_2", "Cube_3"}},
        {"Unicode lower-casing",
         {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
         {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9_2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop so that Cube from one row does not force a suffix on Cube in
        // another.
        FileNameRegistry registry;
        std::vector<std::string> got;
        for (const std::string& name : row.input) got.push_back(sanitize_export_file_name(registry, name));
        EXPECT_EQ(got, row.expected);
    }
}

}  // namespace
}  // namespace tv::formatio
