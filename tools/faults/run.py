#!/usr/bin/env python3
"""Puts one fault at a time into a source file, rebuilds the given test targets (-j4), runs
them, and restores the file byte for byte.

Usage: tools/faults/run.py LIST.py [ID...]   (from any directory; build/ must exist)

LIST.py defines FALHAS = [(id, file, text, replacement, [test targets])], where `text` occurs
exactly once in `file`; optionally FILTROS = {target: gtest_filter} and SEM_EFEITO = {id: why}
for faults that cannot change what the program does. Prints one line per fault: its id,
KILLED (with the tests that failed), SURVIVED, or NOCOMPILE."""
import os, subprocess, sys, re, runpy, time, pathlib

WT = str(pathlib.Path(__file__).resolve().parents[2])
ENV = dict(os.environ, PORTAL_SOURCE_DIR=WT)
tmp = subprocess.check_output(["mktemp", "-d", "/tmp/faults.XXXXXX"], text=True).strip()
ENV["PORTAL_TEST_TMP"] = tmp
ENV["FIREBIRD_LOCK"] = tmp + "/fblock"
os.makedirs(ENV["FIREBIRD_LOCK"], exist_ok=True)

def build(targets):
    r = subprocess.run(["cmake", "--build", "build", "-j4", "--target", *targets], cwd=WT,
                       env=ENV, capture_output=True, text=True)
    return r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]

def run(target, filtro):
    exe = subprocess.check_output(f"find build -type f -name {target} -perm -u+x | head -1",
                                  shell=True, cwd=WT, text=True).strip()
    cmd = [exe, "--gtest_brief=1"]
    if filtro: cmd.append("--gtest_filter=" + filtro)
    try:
        r = subprocess.run(cmd, cwd=WT, env=ENV, capture_output=True, text=True, errors="replace", timeout=600)
    except subprocess.TimeoutExpired:
        return ["TIMEOUT"]
    failed = re.findall(r"^\[  FAILED  \] (\S+)", r.stdout, re.M)
    if r.returncode != 0 and not failed:
        failed = [f"exit {r.returncode}"]
    return sorted(set(failed))

def main():
    lista = runpy.run_path(sys.argv[1])
    mutantes = lista["FALHAS"]
    filtros = lista.get("FILTROS", {})
    sem_efeito = lista.get("SEM_EFEITO", {})
    want = set(sys.argv[2:])
    for mid, arq, old, new, targets in mutantes:
        if want and mid not in want: continue
        path = pathlib.Path(WT, arq)
        original = path.read_bytes()
        text = original.decode()
        n = text.count(old)
        if n != 1:
            print(f"{mid}\tBADSPEC\t{arq}: '{old}' found {n} times", flush=True)
            continue
        t0 = time.time()
        try:
            path.write_bytes(text.replace(old, new).encode())
            ok, log = build(targets)
            if not ok:
                print(f"{mid}\tNOCOMPILE\t{arq}", flush=True)
                continue
            failed = []
            for t in targets:
                failed += [f"{t}:{f}" for f in run(t, filtros.get(t))]
            verdict = "KILLED" if failed else "SURVIVED"
            if not failed and mid in sem_efeito:
                verdict += " (no effect: " + sem_efeito[mid] + ")"
            print(f"{mid}\t{verdict}\t{arq}\t{int(time.time()-t0)}s\t{' '.join(failed)[:400]}",
                  flush=True)
        finally:
            path.write_bytes(original)
    # Leave the build matching the restored sources.
    build(sorted({t for m in mutantes for t in m[4]}))
    subprocess.run(["rm", "-rf", tmp])


main()
