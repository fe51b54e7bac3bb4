#!/usr/bin/env python3
"""The layer check on small trees: it passes a tree that keeps the layers and fails each
way a tree can break them, so a check that stopped seeing includes would show here."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')


def run(files, links=None):
    """Writes files (path below the root -> text) and runs the check; (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        args = [sys.executable, CHECK, root]
        if links is not None:
            links_file = os.path.join(root, 'links.txt')
            with open(links_file, 'w') as f:
                f.write(links)
            args += ['--links', links_file]
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        return done.returncode, done.stdout


# A feature on the base, the shell on the feature: every include goes down.
GOOD = {
    'orvaneconfig/base/common/Text.h': '#pragma once\n#include <string>\n',
    'orvaneconfig/base/search/List.h': '#pragma once\n#include "common/Text.h"\n',
    'orvaneconfig/devinit/Init.cpp': '#include "search/List.h"\n#include "common/Text.h"\n',
    'orvaneconfig/main/home/Home.cpp': '#include "Init.h"\n#include "search/List.h"\n',
    'orvaneconfig/devinit/Init.h': '#pragma once\n',
}
GOOD_LINKS = 'orv_base: orv_sfui Qt5::Widgets\norv_devinit: orv_base\norv_main: orv_devinit orv_base\n'


class LayerCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        code, out = run(GOOD, GOOD_LINKS)
        self.assertEqual(code, 0, out)
        self.assertIn('layers ok: 5 includes', out)

    def test_each_break_fails_and_says_where(self):
        cases = [
            ('the base includes a feature',
             {'orvaneconfig/base/common/Text.h': '#pragma once\n#include "Init.h"\n'},
             'base/common/ must not include devinit/'),
            ('a feature includes the shell',
             {'orvaneconfig/devinit/Init.cpp': '#include "home/Home.h"\n',
              'orvaneconfig/main/home/Home.h': '#pragma once\n'},
             'devinit/ must not include main/home/'),
            ('a quoted include found nowhere',
             {'orvaneconfig/devinit/Init.cpp': '#include "Missing.h"\n'},
             'is found in no include folder'),
            ('one include in two folders',
             {'orvaneconfig/devinit/Init.cpp': '#include "Same.h"\n',
              'orvaneconfig/base/Same.h': '', 'orvaneconfig/main/Same.h': ''},
             'is found in more than one folder'),
            ('a folder the table does not know',
             {'orvaneconfig/newthing/New.cpp': '#include "common/Text.h"\n'},
             'newthing/ is in no layer'),
        ]
        for name, change, said in cases:
            with self.subTest(name):
                files = dict(GOOD)
                files.update(change)
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(said, out)

    def test_links_upward_or_in_a_cycle_fail(self):
        cases = [
            ('the base links a feature', GOOD_LINKS + 'orv_base: orv_devinit\n',
             ['library orv_base must not link orv_devinit', 'libraries link in a cycle']),
            ('a feature links the shell', 'orv_base:\norv_devinit: orv_base orv_main\norv_main: orv_base\n',
             ['library orv_devinit must not link orv_main']),
        ]
        for name, links, said in cases:
            with self.subTest(name):
                code, out = run(GOOD, links)
                self.assertEqual(code, 1, out)
                for text in said:
                    self.assertIn(text, out)


if __name__ == '__main__':
    unittest.main()
