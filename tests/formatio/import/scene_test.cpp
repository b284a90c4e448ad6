/*
 * Checks the texts a SceneIoError turns into: the display and debug forms and the message for the
 * user. A table holds one error of a kind per row with its expected strings, and a single loop
 * runs the rows through the three functions. The user message also needs a catalog, passed as a
 * function from key to template, and english plays that part for the table. The second test swaps
 * in small catalogs to show how a template is filled and what comes out when a key has none.
 */
#include "formatio/import/scene.h"

#include <gtest/gtest.h>

namespace tv::formatio {
namespace {

using Kind = SceneIoError::Kind;

// A row's error is written as kind, text and number. The kinds that carry no text leave it empty,
// and only the glTF version row has a number other than 0.
struct TextRow {
    SceneIoError error;
    std::string display;
    std::string debug;
    std::string user;  // with the English catalog
};

// Finds a template by going backwards from key to kind: it builds an error of each listed kind and
// compares its ui_key. PreviewFileLimit and InvalidExport are not listed, so a key that only they
// have gives nullopt, though their rows still expect readable user text.
std::optional<std::string> english(std::string_view key) {
    for (Kind kind : {Kind::IoError, Kind::FormatError, Kind::ImageExportError, Kind::ExternalDependencyUnavailable,
                      Kind::InvalidObj, Kind::UnsupportedFormat, Kind::UnsupportedGltfExtensions,
                      Kind::UnsupportedGltfVersion, Kind::InvalidDirectory, Kind::InvalidGltf, Kind::InvalidStl}) {
        // The text can stay empty because the template is wanted unfilled; user_message puts the
        // details in later.
        SceneIoError error{kind, {}, 0};
        if (ui_key(error) == key) return std::string(english_template(error));
    }
    return std::nullopt;
}

TEST(SceneIoErrorTest, EveryVariantHasItsDisplayDebugAndUserText) {
    const TextRow rows[] = {
        {{Kind::IoError, "cannot open /a.obj: No such file or directory", 0},
         "scene filesystem error: cannot open /a.obj: No such file or directory",
         "IoError(\"cannot open /a.obj: No such file or directory\")",
         "File read/write error: cannot open /a.obj: No such file or directory"},
        {{Kind::FormatError, {}, 0},
         "failed to format scene data: an error occurred when formatting an argument",
         "FormatError(\"an error occurred when formatting an argument\")",
         "Data formatting error: an error occurred when formatting an argument"},
        {{Kind::ImageExportError, "x", 0},
         "scene conversion failed: x",
         "ImageExportError(\"x\")",
         "Image export failed: x"},
        {{Kind::ExternalDependencyUnavailable, "a.bin", 0},
         "external dependency is unavailable: a.bin",
         "ExternalDependencyUnavailable(\"a.bin\")",
         "Required dependency unavailable: a.bin"},
        {{Kind::InvalidObj, "line 3: face has only 2 vertices; at least 3 are required", 0},
         "invalid OBJ data: line 3: face has only 2 vertices; at least 3 are required",
         "InvalidObj(\"line 3: face has only 2 vertices; at least 3 are required\")",
         "Invalid OBJ file: line 3: face has only 2 vertices; at least 3 are required"},
        {{Kind::UnsupportedFormat, {}, 0}, "unsupported scene format", "UnsupportedFormat", "Unsupported file format"},
        {{Kind::PreviewFileLimit, {}, 0},
         "asset exceeds preview file budget",
         "PreviewFileLimit",
         "Asset is too large to preview"},
        {{Kind::UnsupportedGltfExtensions, "KHR_mesh_quantization", 0},
         "unsupported glTF extensions: KHR_mesh_quantization",
         "UnsupportedGltfExtensions(\"KHR_mesh_quantization\")",
         "Unsupported glTF extensions: KHR_mesh_quantization"},
        {{Kind::UnsupportedGltfVersion, {}, 3},
         "unsupported glTF version: 3",
         "UnsupportedGltfVersion(3)",
         "Unsupported glTF version 3; only glTF 2.0 is supported"},
        {{Kind::InvalidDirectory, {}, 0}, "invalid scene data", "InvalidDirectory", "Invalid directory"},
        {{Kind::InvalidExport, "scene index overflow", 0},
         "invalid export: scene index overflow",
         "InvalidExport(\"scene index overflow\")",
         "scene index overflow"},
        {{Kind::InvalidGltf, "syntax error at line 1 column 2", 0},
         "invalid glTF data: syntax error at line 1 column 2",
         "InvalidGltf(\"syntax error at line 1 column 2\")",
         "Invalid glTF file: syntax error at line 1 column 2"},
        {{Kind::InvalidStl, "line 2: 'x' is not a number", 0},
         "invalid STL data: line 2: 'x' is not a number",
         "InvalidStl(\"line 2: 'x' is not a number\")",
         "Invalid STL file: line 2: 'x' is not a number"},
    };
    for (const TextRow& row : rows) {
        // The debug text names the kind, so a failure shows which row it came from.
        SCOPED_TRACE(row.debug);
        EXPECT_EQ(display_text(row.error), row.display);
        EXPECT_EQ(debug_text(row.error), row.debug);
        EXPECT_EQ(user_message(row.error, english), row.user);
    }
}

TEST(SceneIoErrorTest, UserMessageUsesTheCatalogAndFallsBackToTheKey) {
    const SceneIoError error{Kind::InvalidObj, "line 1: x", 0};
    // This catalog ignores the key it is asked for, so the result depends on the template alone:
    // %{details} gives way to the error's text, and the UTF-8 around it stays as it is.
    auto translated = [](std::string_view) -> std::optional<std::string> { return "OBJ 無効: %{details}"; };
    EXPECT_EQ(user_message(error, translated), "OBJ 無効: line 1: x");
    auto missing = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(user_message(error, missing), "scene_io.invalid_obj");
    EXPECT_EQ(user_message({Kind::UnsupportedFormat, {}, 0}, missing), "scene_io.unsupported_format");
}

}  // namespace
}  // namespace tv::formatio
