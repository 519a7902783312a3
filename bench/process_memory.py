"""Proportional set size (PSS) of a process and everything it started: the program with its
WebKit processes (web, network, and the sandbox's helpers)."""
from pathlib import Path


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        queue.extend(children.get(current, []))
    return found


def pss_by_process(pid, skip=()):
    """{process name: PSS KiB, summed over processes of that name} for `pid` and its
    descendants, leaving out those named in `skip`."""
    figures = {}
    for process in descendants(pid):
        try:
            name = Path("/proc/%d/comm" % process).read_text().strip()
            if name in skip:
                continue
            for line in Path("/proc/%d/smaps_rollup" % process).read_text().splitlines():
                if line.startswith("Pss:"):
                    figures[name] = figures.get(name, 0) + int(line.split()[1])
        except OSError:
            pass
    return figures


def pss_kib(pid, skip=()):
    return sum(pss_by_process(pid, skip).values())
