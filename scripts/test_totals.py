#!/usr/bin/env python3
"""Totals the test cases of every shard's JSON report in a folder.

ctest counts shards; this counts the test cases inside them, so a run shows
how many cases passed and which failed."""
import json
import pathlib
import sys

folder = pathlib.Path(sys.argv[1])
label = sys.argv[2] if len(sys.argv) > 2 else "cases"
passed = failed = skipped = 0
failures = []
for report in sorted(folder.glob("*.json")):
    try:
        data = json.loads(report.read_text())
    except (OSError, ValueError):
        # A shard that crashed leaves no report or half of one; ctest has said so.
        continue
    for suite in data.get("testsuites", []):
        for case in suite.get("testsuite", []):
            name = f"{suite['name']}.{case['name']}"
            if case.get("result") == "SKIPPED" or case.get("status") == "NOTRUN":
                skipped += 1
            elif case.get("failures"):
                failed += 1
                failures.append(name)
            else:
                passed += 1
for name in failures:
    print(f"failed: {name}")
print(f"{label}: {passed} passed, {failed} failed, {skipped} skipped")
