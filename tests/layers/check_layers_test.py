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
    def test_reports_each_upward_reference_with_file_and_line(self):
        # Uses of lower folders, of a parent folder from its sub-folder,
        # local and system includes, and namespaces in comments or strings
        # pass; everything below is a fault.
        self.assertEqual(check_layers.violations(FIXTURE), [
            'src/low/forward.h:4: namespace tv::high points up from low to high',
            'src/low/up_include.h:4: #include "high/thing.h" points up from low to high',
            'src/mid/parent.h:2: #include "mid/sub/part.h" points up from mid to mid/sub',
            "src/stray/loose.h: its folder is not in TV_FOLDERS",
        ])

    def test_longest_listed_prefix_names_the_layer(self):
        order = ["mid", "mid/sub"]
        cases = [("mid", "mid"), ("mid/sub", "mid/sub"), ("mid/sub/internal", "mid/sub"),
                 ("mid/other", "mid"), ("middle", None), ("", None)]
        for path, layer in cases:
            with self.subTest(path=path):
                self.assertEqual(check_layers.layer_of(path, order), layer)


if __name__ == "__main__":
    unittest.main()
