#!/usr/bin/env python3
"""The layer checker on a fake tree whose faults are known."""

import pathlib
import sys
import unittest

# The source tree stays free of compiled caches.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

FIXTURE = pathlib.Path(__file__).resolve().parent / "fixture"


class CheckLayersTest(unittest.TestCase):
    def test_reports_each_fault_of_the_fixture_and_nothing_else(self):
        # Passing: uses of declared libraries and of what they pass on
        # (appstate reaches editmesh through document), local and system
        # includes, namespaces in comments and strings, each library's own
        # namespace and its own internal headers. A private dependency is not passed on: appstate
        # links the widgets, which link the drawing side only privately.
        self.assertEqual(sorted(check_layers.violations(FIXTURE)), sorted([
            # The four bans, each reached through the libraries' links.
            "formatio/import reaches bake, which it must never reach: tv_formatio_import -> tv_bake",
            "toolkit/widgets reaches platform/sdl, which it must never reach: tv_toolkit_widgets -> tv_platform_sdl",
            "tools reaches platform/gpu, which it must never reach: tv_tools -> tv_toolkit_draw -> tv_platform_gpu",
            # ... and each use of a banned folder, declared or not.
            'src/formatio/import/mesh_arrays.cpp:1: #include "bake/tangents.h" uses bake,'
            " which formatio/import must never reach",
            "src/formatio/import/mesh_arrays.cpp:4: bake:: uses bake, which formatio/import must never reach",
            'src/toolkit/painter.h:7: #include "platform/gpu/gpu.h" uses platform/gpu, which toolkit must never reach',
            'src/toolkit/widgets/text_field.cpp:1: #include "platform/sdl/services.h" uses platform/sdl,'
            " which toolkit/widgets must never reach",
            "src/toolkit/widgets/text_field.cpp:4: platform::sdl:: uses platform/sdl,"
            " which toolkit/widgets must never reach",
            "src/tools/tool.cpp:3: gpu:: uses platform/gpu, which tools must never reach",
            # The edit mesh including the toolkit renderer, and naming it.
            'src/editmesh/internal/mesh_draw.cpp:2: #include "toolkit/draw/renderer.h" uses toolkit/draw,'
            " which editmesh does not depend on",
            "src/editmesh/internal/mesh_draw.cpp:4: gpu:: uses platform/gpu, which editmesh does not depend on",
            "src/editmesh/internal/mesh_draw.cpp:4: toolkit::draw:: uses toolkit/draw, which editmesh does not depend on",
            # A controller type declared in the document core.
            "src/document/model.h:4: namespace tv::appstate uses appstate, which document does not depend on",
            # What a private dependency of a dependency does not pass on.
            'src/appstate/app_state.cpp:3: #include "toolkit/draw/renderer.h" uses toolkit/draw,'
            " which appstate does not depend on",
            "src/stray/loose.h: its folder belongs to no library",
            # Internal headers of another library, linked or not: the
            # document links the edit mesh, the widgets the toolkit core.
            'src/document/model.h:11: #include "editmesh/internal/half_edges.h" reaches into the internal headers'
            " of editmesh, which only editmesh may include",
            'src/toolkit/widgets/text_field.cpp:6: #include "toolkit/internal/layout_pass.h" reaches into the'
            " internal headers of toolkit, which only toolkit may include",
            # State in function-local statics of a tool, in a function and
            # in a lambda; not its constants, once-cells or class members.
            "src/tools/tool_state.cpp:11: a function-local static int keeps state outside the application state",
            "src/tools/tool_state.cpp:17: a function-local static float keeps state outside the application state",
            # Code outside src/ that links the application state: what that
            # passes on (the document, the edit mesh) is fine; the internal
            # headers, an unlinked library and a header that only a test
            # folder's include path would find are not.
            'tools/bindings/bindings.cpp:3: #include "editmesh/internal/half_edges.h" reaches into the internal'
            " headers of editmesh, which only editmesh may include",
            'tools/bindings/bindings.cpp:4: #include "bake/tangents.h" uses bake, which tools/bindings does not link',
            'tools/bindings/bindings.cpp:5: #include "document/model_fixtures.h" names no header of src/',
            "tools/bindings/bindings.cpp:8: bake:: uses bake, which tools/bindings does not link",
        ]))

    def test_an_internal_folder_belongs_to_the_library_that_owns_it(self):
        folders = ["toolkit", "toolkit/draw", "panels"]
        cases = [("toolkit/internal/a.h", "toolkit"), ("toolkit/draw/internal/a.h", "toolkit/draw"),
                 ("panels/control/internal/a.h", "panels"), ("toolkit/draw/a.h", None),
                 ("toolkit/internal.h", None), ("other/internal/a.h", None)]
        for include, owner in cases:
            with self.subTest(include=include):
                self.assertEqual(check_layers.internal_owner(include, folders), owner)

    def test_the_deepest_library_folder_owns_a_path(self):
        folders = ["toolkit", "toolkit/draw"]
        cases = [("toolkit", "toolkit"), ("toolkit/draw", "toolkit/draw"), ("toolkit/draw/internal", "toolkit/draw"),
                 ("toolkit/other", "toolkit"), ("toolkits", None), ("", None)]
        for path, folder in cases:
            with self.subTest(path=path):
                self.assertEqual(check_layers.folder_of(path, folders), folder)

    def test_namespaces_map_to_folders_by_name_or_by_the_table(self):
        folders = ["platform/gpu", "toolkit", "toolkit/draw", "formatio/import"]
        aliases = {"gpu": "platform/gpu", "formatio": "formatio/import"}
        cases = [(("gpu",), "platform/gpu"), (("gpu", "internal"), "platform/gpu"),
                 (("toolkit", "draw", "internal"), "toolkit/draw"), (("formatio", "gltf"), "formatio/import"),
                 (("gpus",), None), (("std",), None)]
        for names, folder in cases:
            with self.subTest(names=names):
                self.assertEqual(check_layers.namespace_folder(names, aliases, folders), folder)


if __name__ == "__main__":
    unittest.main()
