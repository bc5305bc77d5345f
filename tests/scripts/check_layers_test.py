#!/usr/bin/env python3
"""scripts/check_layers on small trees of its own: which arrows it lets through.

    check_layers_test.py [path of check_layers]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check_layers")


def include(header):
    return f'#include "{header}"\n'


# (what the case shows, the files of the tree, the arrow refused or None when all pass).
INCLUDE_CASES = [
    ("a new model file may not use the toolkit",
     {"scheduling/new_rule.cpp": include("xvt/xvt.h")}, "scheduling -> xvt"),
    ("nor the window library",
     {"scheduling/new_rule.h": include("ui/window_base.h")}, "scheduling -> ui"),
    ("nor its own windows",
     {"scheduling/event_schedule.cpp": include("scheduling/windows/schedule_calendar.h")},
     "scheduling -> scheduling/windows"),
    ("the model may use what lies below it",
     {"scheduling/new_rule.cpp": include("scheduling/event_schedule.h")
      + include("foundation/text.h") + include("platform/files/paths.h")}, None),
    ("a new window may use the toolkit and the model",
     {"scheduling/windows/new_window.cpp": include("xvt/xvt.h") + include("ui/window_base.h")
      + include("scheduling/event_schedule.h")}, None),
    ("a window may not use the console",
     {"scheduling/windows/new_window.cpp": include("console/app/console_ui.h")},
     "scheduling/windows -> console/app"),
    ("a new folder of scheduling/ needs its row",
     {"scheduling/printing/page.cpp": include("foundation/text.h")},
     "scheduling/printing is not in the table"),
    ("the console's application may use the windows",
     {"console/app/factories.cpp": include("scheduling/windows/planwise_scheduling_window.h")},
     None),
    ("the fuzzers may use the model and not the windows",
     {"fuzz/fuzz_schedule.cpp": include("scheduling/schedule_texts.h")
      + include("scheduling/windows/calendar_plan.h")}, "fuzz -> scheduling/windows"),
    ("the model's tests may use the windows",
     {"tests/scheduling/window_test.cpp": include("scheduling/windows/calendar_plan.h")}, None),
    ("the same trap in the console's rules",
     {"console/rules/new_rule.cpp": include("xvt/xvt.h")}, "console/rules -> xvt"),
    ("and in the foundation",
     {"foundation/new_file.cpp": include("scheduling/event_schedule.h")},
     "foundation -> scheduling"),
]

CMAKE_CASES = [
    ("the model's library may not link the toolkit",
     {"scheduling/CMakeLists.txt":
      "kestrel_library(scheduling SOURCES a.cpp DEPENDS kestrel_foundation kestrel_xvt)\n"},
     "scheduling -> xvt"),
    ("the windows' library may",
     {"scheduling/windows/CMakeLists.txt":
      "kestrel_library(scheduling_windows SOURCES a.cpp\n"
      "    DEPENDS kestrel_scheduling kestrel_ui kestrel_xvt)\n"}, None),
    ("a fuzzer may not link the windows",
     {"fuzz/CMakeLists.txt": "kestrel_fuzz_target(fuzz_a kestrel_scheduling_windows)\n"},
     "fuzz -> scheduling/windows"),
]


def run_check(script, files):
    """The check's exit code and output on a tree holding only `files`."""
    top = tempfile.mkdtemp(prefix="check-layers-")
    try:
        os.makedirs(os.path.join(top, "scripts"))
        shutil.copy(script, os.path.join(top, "scripts", "check_layers"))
        for path, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as out:
                out.write(text)
        # The check reads the tracked files.
        subprocess.run(["git", "init", "-q", top], check=True)
        subprocess.run(["git", "-C", top, "add", "-A"], check=True)
        done = subprocess.run([sys.executable, os.path.join(top, "scripts", "check_layers")],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout
    finally:
        shutil.rmtree(top)


class LayerCheck(unittest.TestCase):
    def check_cases(self, cases):
        for what, files, refused in cases:
            with self.subTest(what):
                code, output = run_check(SCRIPT, files)
                if refused is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1, output)
                    self.assertIn(refused, output)
                    self.assertEqual(len(output.splitlines()), 1, output)

    def test_includes(self):
        self.check_cases(INCLUDE_CASES)

    def test_libraries(self):
        self.check_cases(CMAKE_CASES)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCRIPT = sys.argv.pop(1)
    unittest.main()
