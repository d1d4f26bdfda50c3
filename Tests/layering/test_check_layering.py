#!/usr/bin/env python3
"""The layering check on small made-up source trees: what it must catch and what it must let be."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).with_name('check_layering.py')

# Each case: the files of a tree, which sources are core and which Qt, and the violations expected
# (as text the report must contain; empty when the tree is clean).
CASES = [
    dict(reason='a core source including a Qt header directly',
         files={'model/A.cpp': '#include <QString>\n'},
         core=['model/A.cpp'], qt=[], expect=['model/A.cpp includes Qt header <QString>']),
    dict(reason='the lowercase module form of a Qt header',
         files={'model/A.cpp': '#  include <qtconcurrentrun.h>\n'},
         core=['model/A.cpp'], qt=[], expect=['Qt header <qtconcurrentrun.h>']),
    dict(reason='a core source including the header of a Qt source of another folder',
         files={'model/A.cpp': '#include "canvas/View.hpp"\n', 'canvas/View.hpp': '#pragma once\n',
                'canvas/View.cpp': '#include "canvas/View.hpp"\n'},
         core=['model/A.cpp'], qt=['canvas/View.cpp'],
         expect=['model/A.cpp includes Qt-side header "canvas/View.hpp"']),
    dict(reason='a Qt source in the same folder as the core source, included by its plain name',
         files={'analysis/Rule.cpp': '#include "Panel.hpp"\n', 'analysis/Panel.hpp': '',
                'analysis/Panel.cpp': '#include <QWidget>\n'},
         core=['analysis/Rule.cpp'], qt=['analysis/Panel.cpp'],
         expect=['analysis/Rule.cpp includes Qt-side header "Panel.hpp"']),
    dict(reason='Qt reached through a core header, reported with the chain of includes',
         files={'model/A.cpp': '#include "model/B.hpp"\n', 'model/B.hpp': '#include "model/C.hpp"\n',
                'model/C.hpp': '#include <QObject>\n'},
         core=['model/A.cpp'], qt=[],
         expect=['model/A.cpp -> model/B.hpp -> model/C.hpp includes Qt header <QObject>']),
    dict(reason='the core using standard and library headers that start like Qt names',
         files={'model/A.cpp': '#include <queue>\n#include <unicode/ucol.h>\n#include "model/A.hpp"\n',
                'model/A.hpp': '#include <string>\n'},
         core=['model/A.cpp'], qt=[], expect=[]),
    dict(reason='Qt files may include Qt and core headers alike',
         files={'model/A.cpp': '#include "model/A.hpp"\n', 'model/A.hpp': '',
                'state/M.cpp': '#include <QObject>\n#include "model/A.hpp"\n#include "state/M.hpp"\n',
                'state/M.hpp': '#include <QString>\n'},
         core=['model/A.cpp'], qt=['state/M.cpp'], expect=[]),
    dict(reason='include cycles among core headers end',
         files={'model/A.cpp': '#include "model/B.hpp"\n', 'model/B.hpp': '#include "model/C.hpp"\n',
                'model/C.hpp': '#include "model/B.hpp"\n'},
         core=['model/A.cpp'], qt=[], expect=[]),
]


def run_check(root, core, qt):
    (root / 'core.txt').write_text(''.join(f'{root / f}\n' for f in core))
    (root / 'qt.txt').write_text(''.join(f'{root / f}\n' for f in qt))
    return subprocess.run([sys.executable, str(CHECK), str(root), str(root / 'core.txt'), str(root / 'qt.txt')],
                          capture_output=True, text=True)


class LayeringCheckTest(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case['reason']), tempfile.TemporaryDirectory() as folder:
                root = Path(folder)
                for name, text in case['files'].items():
                    (root / name).parent.mkdir(parents=True, exist_ok=True)
                    (root / name).write_text(text)
                result = run_check(root, case['core'], case['qt'])
                if case['expect']:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    for text in case['expect']:
                        self.assertIn(text, result.stdout)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual(result.stdout, '')

    def test_an_empty_core_list_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_check(Path(folder), [], [])
            self.assertEqual(result.returncode, 2)


if __name__ == '__main__':
    unittest.main()
