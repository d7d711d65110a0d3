#!/usr/bin/env python3
"""The host build says what builds what: every host program is built after LUNIVAR.EXE, which
CMake brings up to date (a change in frontend/ rebuilds it), and a case added to the e2e table is
a ctest entry with no other edit.

Works on a copy of the sources in a folder of its own, so the checkout and its build are never
touched."""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile


def run(cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: exit status {p.returncode}\n{p.stdout}")
    return p.stdout


def copy_sources(source, to):
    """The files git tracks (or every file but the build's), as they are in the working tree."""
    try:
        names = run(["git", "-C", source, "ls-files"]).splitlines()
    except (RuntimeError, FileNotFoundError):
        names = [os.path.relpath(os.path.join(d, f), source) for d, dirs, files in os.walk(source)
                 for f in files if not os.path.relpath(d, source).split(os.sep)[0] in ("build", ".git")]
    for name in names:
        src = os.path.join(source, name)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(os.path.join(to, name)), exist_ok=True)
            shutil.copy2(src, os.path.join(to, name))


def targets(build):
    """name -> (type, names of the targets it depends on), from CMake's file API."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
    model = next(r for r in index["reply"].values() if isinstance(r, dict) and r.get("kind") == "codemodel")
    config = json.load(open(os.path.join(reply, model["jsonFile"])))["configurations"][0]
    by_id = {t["id"]: t["name"] for t in config["targets"]}
    out = {}
    for t in config["targets"]:
        j = json.load(open(os.path.join(reply, t["jsonFile"])))
        out[t["name"]] = (j["type"], {by_id[d["id"]] for d in j.get("dependencies", [])})
    return out


def needs(graph, name, wanted, seen=None):
    seen = seen if seen is not None else set()
    for d in graph[name][1]:
        if d == wanted or (d not in seen and not seen.add(d) and needs(graph, d, wanted, seen)):
            return True
    return False


NEW_CASE = '''
CASES += [Case("added_for_the_build_test", [Step("VECT")], about="a case added by one edit")]
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    problems = []
    work = tempfile.mkdtemp(prefix="lunivar-build-")
    try:
        src = os.path.join(work, "src")
        copy_sources(a.source, src)
        build = os.path.join(src, "build", "host")
        query = os.path.join(build, ".cmake", "api", "v1", "query")
        os.makedirs(query)
        open(os.path.join(query, "codemodel-v2"), "w").close()
        run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"])

        graph = targets(build)
        if "lunivar_exe" not in graph:
            problems.append("no target lunivar_exe")
        else:
            for name, (kind, _) in sorted(graph.items()):
                if kind == "EXECUTABLE" and not needs(graph, name, "lunivar_exe"):
                    problems.append(f"{name} is built without LUNIVAR.EXE being brought up to date first")

            exe = os.path.join(src, "build", "LUNIVAR.EXE")
            run(["cmake", "--build", build, "--target", "lunivar_exe"])
            first = os.stat(exe).st_mtime_ns if os.path.exists(exe) else None
            if first is None:
                problems.append("building lunivar_exe left no build/LUNIVAR.EXE")
            else:
                with open(os.path.join(src, "frontend", "main.cpp"), "a") as f:
                    f.write("// changed\n")
                # A dependency of a whole second after the first build.
                os.utime(os.path.join(src, "frontend", "main.cpp"), ns=(first + 10**9, first + 10**9))
                out = run(["cmake", "--build", build, "--target", "lunivar_exe"])
                if os.stat(exe).st_mtime_ns <= first or "frontend/main.cpp" not in out:
                    problems.append("a change of frontend/main.cpp did not rebuild LUNIVAR.EXE:\n" + out)

        with open(os.path.join(src, "e2e", "cases", "install.py"), "a") as f:
            f.write(NEW_CASE)
        # The tables are configure dependencies: the build reconfigures by itself.
        run(["cmake", "--build", build, "--target", "e2e_probes"])
        listed = run(["ctest", "-N", "-R", "added_for_the_build_test"], cwd=build)
        for engine in ("dosbox", "dosboxx", "freedos"):
            if f"e2e.{engine}.added_for_the_build_test" not in listed:
                problems.append(f"the added case is no ctest entry e2e.{engine}.added_for_the_build_test:\n{listed}")
    except RuntimeError as e:
        problems.append(str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
