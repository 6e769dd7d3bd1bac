#!/usr/bin/env python3
"""scripts/cluster/merge-reports.py on reports written as the driver writes them.

    tests/cluster/merge_reports_test.py [MERGE_REPORTS]   (default: the one beside this tree)
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MERGE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else \
    os.path.join(HERE, "..", "..", "scripts", "cluster", "merge-reports.py")


def record(source, outputs=(), pages=None, failures=()):
    delivered = [{"file": f, "size": os.stat(f).st_size} for f in outputs]
    pages = len(delivered) if pages is None else pages
    return {"complete": pages > 0 and len(delivered) == pages and not failures,
            "delivered": delivered, "failures": list(failures), "pages": pages,
            "seconds": 0.01, "source": source}


class MergeReports(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def output(self, name, data=b"jpeg"):
        path = os.path.join(self.d, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def report(self, name, records, tail=b""):
        path = os.path.join(self.d, name)
        with open(path, "wb") as f:
            for r in records:
                # As the driver writes them: ASCII, names that are no UTF-8 as \\udcXX.
                f.write(json.dumps(r, sort_keys=True, separators=(",", ":")).encode() + b"\n")
            f.write(tail)
        return path

    def merge(self, entries, *reports, merged=False):
        lst = os.path.join(self.d, "list0")
        with open(lst, "wb") as f:
            f.write(b"".join(e + b"\0" for e in entries))
        args = [sys.executable, MERGE, "--list", lst, "-0", "--left", os.path.join(self.d, "left0")]
        if merged:
            args += ["--merged", os.path.join(self.d, "merged.jsonl")]
        p = subprocess.run(args + list(reports), capture_output=True)
        err = p.stderr.decode(errors="replace")
        self.assertIn(p.returncode, (0, 1), err)
        self.assertTrue(err.startswith("merge-reports: "), err)  # its summary, no traceback
        with open(os.path.join(self.d, "left0"), "rb") as f:
            left = [e for e in f.read().split(b"\0") if e]
        return p.returncode, left

    def test_names_that_are_no_utf8_are_found_and_copied_whole(self):
        name = os.path.join(self.d, "r\udce9sum\udce9.tif")
        other = os.path.join(self.d, "r\udce8sum\udce8.tif")
        r = self.report("task-0.jsonl", [record(name, [self.output("a_1.jpg")]),
                                        record(other, [], pages=0, failures=[{"step": 168, "message": "x"}])])
        status, left = self.merge([os.fsencode(name), os.fsencode(other)], r, merged=True)
        self.assertEqual(status, 1)
        self.assertEqual(left, [os.fsencode(other)])
        with open(os.path.join(self.d, "merged.jsonl"), "rb") as f:
            lines = f.read().splitlines()
        self.assertEqual([json.loads(x)["source"] for x in lines], [name, other])

    def test_the_last_record_decides_and_a_cut_off_line_is_passed_over(self):
        a, b, c = (os.path.join(self.d, n) for n in ("a.tif", "b.tif", "c.tif"))
        first = self.report("task-0.jsonl", [record(a, [self.output("a_1.jpg")]),
                                            record(b, [], pages=2, failures=[{"step": 196, "message": "x"}])])
        # A last line without its line break: the writer was killed before the record ended.
        cut = json.dumps(record(c, [self.output("c_1.jpg")])).encode()
        second = self.report("task-0b.jsonl", [record(a, [], pages=1, failures=[{"step": 198, "message": "x"}]),
                                              record(b, [self.output("b_1.jpg"), self.output("b_2.jpg")])],
                             tail=cut)
        status, left = self.merge([os.fsencode(p) for p in (a, b, c)], first, second, merged=True)
        self.assertEqual(status, 1)
        self.assertEqual(left, [os.fsencode(a), os.fsencode(c)])
        with open(os.path.join(self.d, "merged.jsonl"), "rb") as f:
            merged = [json.loads(x) for x in f.read().splitlines()]
        # One record per source, in the order first seen, each the last one read.
        self.assertEqual([(m["source"], m["complete"]) for m in merged], [(a, False), (b, True)])

    def test_an_output_gone_or_of_another_size_is_not_delivered(self):
        a, b, c = (os.path.join(self.d, n) for n in ("a.tif", "b.tif", "c.tif"))
        r = self.report("task-0.jsonl", [record(a, [self.output("a_1.jpg")]),
                                        record(b, [self.output("b_1.jpg")]),
                                        record(c, [self.output("c_1.jpg")])])
        os.remove(os.path.join(self.d, "a_1.jpg"))
        self.output("b_1.jpg", b"longer jpeg")
        status, left = self.merge([os.fsencode(p) for p in (a, b, c)], r)
        self.assertEqual(left, [os.fsencode(a), os.fsencode(b)])
        status, left = self.merge([os.fsencode(c)], r)
        self.assertEqual((status, left), (0, []))


if __name__ == "__main__":
    unittest.main(verbosity=1)
