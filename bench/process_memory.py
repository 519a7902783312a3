"""Memory of a process and everything it started: the program with its WebKit processes (web,
network, and the sandbox's helpers). PSS shares each page among the processes mapping it, on the
whole machine: a library's pages count less while other programs map it too. RSS (every resident
page in full) and anonymous memory (what the processes allocated) do not depend on them."""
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


def memory_by_process(pid, field="Pss", skip=()):
    """{process name: KiB of `field` in smaps_rollup (Pss, Rss, Anonymous...), summed over
    processes of that name} for `pid` and its descendants, leaving out those named in `skip`."""
    figures = {}
    for process in descendants(pid):
        try:
            name = Path("/proc/%d/comm" % process).read_text().strip()
            if name in skip:
                continue
            for line in Path("/proc/%d/smaps_rollup" % process).read_text().splitlines():
                if line.startswith(field + ":"):
                    figures[name] = figures.get(name, 0) + int(line.split()[1])
        except OSError:
            pass
    return figures


def pss_by_process(pid, skip=()):
    return memory_by_process(pid, "Pss", skip)


def pss_kib(pid, skip=()):
    return sum(pss_by_process(pid, skip).values())
