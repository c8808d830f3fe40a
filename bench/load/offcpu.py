#!/usr/bin/env python3
"""Off-CPU time of one process's threads from `perf script` output of two recordings (see
offcpu.sh): the machine's sched_switch and sched_wakeup events (the times), and the process's
own sched_switch events with call graphs (the stacks its threads left their processor with).

For each time a thread of the process leaves its processor it takes the stack it left with and
splits the time until it runs again into
  - blocked: from leaving (asleep: a lock, a condition variable, a socket) to its wake-up;
  - run queue: from its wake-up, or from being preempted while runnable, to running again
    (the processor was taken by another thread, of this process or another).
Prints the totals per thread name and the stacks with the most blocked and the most queued
time, each as milliseconds over the recording and per second.

    offcpu.py TIMES_SCRIPT STACKS_SCRIPT TIDS_FILE [FRAMES]
"""
import bisect
import collections
import re
import sys

HEADER = re.compile(r"^\s*(\S.*?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+([\w:]+):\s*(.*)$")
SWITCH = re.compile(r"prev_comm=(.*?) prev_pid=(\d+) prev_prio=\d+ prev_state=(\S+) ==> "
                    r"next_comm=(.*?) next_pid=(\d+)")
WAKEUP = re.compile(r"comm=(.*?) pid=(\d+)")
FRAME = re.compile(r"^\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$")


def events(path):
    head, stack = None, []
    with open(path, errors="replace") as f:
        for line in f:
            if not line.strip():
                if head:
                    yield head, stack
                head, stack = None, []
                continue
            m = HEADER.match(line)
            if m and not FRAME.match(line):
                if head:
                    yield head, stack
                head, stack = m.groups(), []
                continue
            fm = FRAME.match(line)
            if fm and head is not None:
                stack.append((fm.group(1), fm.group(2)))
    if head:
        yield head, stack


def signature(stack, frames):
    out = []
    for sym, dso in stack:
        if "kernel.kallsyms" in dso:
            continue
        sym = re.sub(r"\+0x[0-9a-f]+$", "", sym)
        if sym == "[unknown]":
            sym = "?(" + dso.rsplit("/", 1)[-1] + ")"
        if out and out[-1] == sym:
            continue
        out.append(sym[:90])
        if len(out) >= frames:
            break
    kernel = [re.sub(r"\+0x[0-9a-f]+$", "", s) for s, d in stack if "kernel.kallsyms" in d]
    why = next((k for k in kernel if k.startswith(("futex", "do_epoll", "do_nanosleep",
                                                   "io_schedule", "do_sys_poll", "sock_",
                                                   "unix_", "tcp_", "pipe_"))), "")
    return " <- ".join(out) + (f"   [{why}]" if why else "")


def main():
    path, stacks_path, tids_path = sys.argv[1], sys.argv[2], sys.argv[3]
    frames = int(sys.argv[4]) if len(sys.argv) > 4 else 6
    tids = {int(x) for x in open(tids_path).read().split()}
    # The two recordings stamp the same switch up to ~0.1 ms apart: the nearest one is taken.
    stacks = collections.defaultdict(list)
    for (comm, tid, cpu, t, event, rest), stack in events(stacks_path):
        if event.endswith("sched_switch"):
            stacks[int(tid)].append((float(t), signature(stack, frames)))
    for v in stacks.values():
        v.sort()

    def stack_at(tid, t):
        v = stacks.get(tid, [])
        i = bisect.bisect_left(v, (t, ""))
        near = [v[j] for j in (i - 1, i) if 0 <= j < len(v) and abs(v[j][0] - t) < 3e-4]
        return min(near, key=lambda x: abs(x[0] - t))[1] if near else "(no stack)"
    out_at = {}    # tid -> (time, state, signature)
    woken = {}     # tid -> wake-up time
    names = {}
    blocked = collections.Counter()
    queued = collections.Counter()
    per_name = collections.defaultdict(lambda: [0.0, 0.0, 0.0])
    first = last = None
    for (comm, tid, cpu, t, event, rest), stack in events(path):
        t = float(t)
        first = t if first is None else first
        last = t
        if event.endswith("sched_wakeup") or event.endswith("sched_waking"):
            m = WAKEUP.search(rest)
            if m and int(m.group(2)) in out_at:
                woken.setdefault(int(m.group(2)), t)
            continue
        if not event.endswith("sched_switch"):
            continue
        m = SWITCH.search(rest)
        if not m:
            continue
        prev, state, nxt = int(m.group(2)), m.group(3), int(m.group(5))
        if prev in tids:
            names[prev] = re.sub(r"\d+$", "N", m.group(1))
            out_at[prev] = (t, state, stack_at(prev, t))
            woken.pop(prev, None)
        if nxt in tids and nxt in out_at:
            t_out, st, sig = out_at.pop(nxt)
            t_wake = woken.pop(nxt, None)
            name = names.get(nxt, "?")
            if st.startswith("R"):
                queued["(preempted) " + sig] += t - t_out
                per_name[name][1] += t - t_out
            else:
                wake = t_wake if t_wake is not None and t_out <= t_wake <= t else t
                blocked[sig] += wake - t_out
                queued["(after wake-up) " + sig] += t - wake
                per_name[name][0] += wake - t_out
                per_name[name][1] += t - wake
            per_name[name][2] += 1
    span = (last - first) if first is not None and last > first else 1.0
    print(f"recording {span:.2f} s, {len(tids)} threads of the process")
    print("\nper thread name: blocked ms, run-queue ms (per second of recording), switches")
    for name, (b, q, n) in sorted(per_name.items(), key=lambda x: -x[1][1]):
        print(f"  {name:20s} blocked {b * 1e3 / span:9.1f} ms/s   run queue {q * 1e3 / span:8.1f}"
              f" ms/s   switches {n / span:8.0f}/s")
    for title, table in (("blocked", blocked), ("run queue", queued)):
        total = sum(table.values())
        print(f"\n{title}: {total * 1e3 / span:.1f} ms/s in all; top stacks (ms/s):")
        for sig, secs in table.most_common(25):
            print(f"  {secs * 1e3 / span:9.1f}  {sig}")


if __name__ == "__main__":
    main()
