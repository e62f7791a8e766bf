"""What a process's resident memory is made of, from /proc/PID/smaps: the allocator's heaps (the
main one and those of its other arenas, each mapped on its own 64 MiB boundary), thread stacks
(each above a guard page of its own), the other anonymous maps (blocks mapped on their own and
the like) and the file maps; with --malloc-info, what the allocator's arenas say of themselves
(through gdb, which stops the process for a moment).

    memory_account.py PID [--malloc-info]   prints one line of figures in MB"""
import os
import re
import subprocess
import sys
import tempfile

HEAP_ALIGNMENT = 64 << 20
GUARD = 4096
HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")


def mappings(pid):
    """[start, end, perms, path, rss_kb] of every mapping of the process."""
    out = []
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                out.append([int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4).strip(), 0])
            elif line.startswith("Rss:"):
                out[-1][4] = int(line.split()[1])
    return out


def account(pid):
    """Resident KiB by kind, with the count of arena heaps and of thread stacks."""
    kinds = {"main_heap": 0, "arena_heaps": 0, "thread_stacks": 0, "other_anon": 0, "files": 0}
    counts = {"arenas": 0, "stacks": 0}
    maps = mappings(pid)
    for i, (start, end, perms, path, rss) in enumerate(maps):
        if path == "[heap]":
            kinds["main_heap"] += rss
        elif path.startswith("/"):
            kinds["files"] += rss
        elif path == "" and perms.startswith("rw") and start % HEAP_ALIGNMENT == 0:
            kinds["arena_heaps"] += rss
            counts["arenas"] += 1
        elif (path == "" and perms.startswith("rw") and i > 0 and maps[i - 1][1] == start
              and maps[i - 1][2].startswith("---") and maps[i - 1][1] - maps[i - 1][0] == GUARD):
            kinds["thread_stacks"] += rss
            counts["stacks"] += 1
        else:
            kinds["other_anon" if path in ("", "[stack]") else "files"] += rss
    return kinds, counts


def malloc_info(pid):
    """The allocator's own figures, in bytes: its arenas, what they have from the system, what of
    that is free (and in how many pieces), and the blocks mapped on their own."""
    fd, path = tempfile.mkstemp(suffix=".xml")
    os.close(fd)
    try:
        subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx",
                        "-ex", 'set $f = (void*)fopen("%s", "w")' % path,
                        "-ex", "call (int)malloc_info(0, $f)", "-ex", "call (int)fclose($f)"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=120)
        with open(path) as f:
            xml = f.read()
    finally:
        os.unlink(path)
    tail = xml[xml.rfind("</heap>"):]
    total = re.findall(r'<total type="(\w+)" count="(\d+)" size="(\d+)"/>', tail)
    free = sum(int(s) for t, _, s in total if t in ("fast", "rest"))
    pieces = sum(int(c) for t, c, _ in total if t in ("fast", "rest"))
    mmap = next(((int(c), int(s)) for t, c, s in total if t == "mmap"), (0, 0))
    system = sum(int(s) for s in re.findall(r'<system type="current" size="(\d+)"/>', tail))
    return {"arenas": xml.count("<heap nr="), "system": system, "free": free, "free_pieces": pieces,
            "mmapped": mmap[1], "mmapped_blocks": mmap[0]}


def describe(pid, with_malloc_info=False):
    kinds, counts = account(pid)
    mb = lambda kb: kb / 1024.0
    threads = len(os.listdir("/proc/%d/task" % pid))
    text = ("rss %.1f MB: main heap %.1f, %d arena heaps %.1f, %d thread stacks %.1f, other anon %.1f, "
            "files %.1f; %d threads" % (mb(sum(kinds.values())), mb(kinds["main_heap"]), counts["arenas"],
                                         mb(kinds["arena_heaps"]), counts["stacks"], mb(kinds["thread_stacks"]),
                                         mb(kinds["other_anon"]), mb(kinds["files"]), threads))
    if with_malloc_info:
        info = malloc_info(pid)
        text += ("; malloc_info: %d arenas, %.1f MB from the system, %.1f MB of it free in %d pieces, "
                 "%d mapped blocks %.1f MB" % (info["arenas"], info["system"] / 1048576.0, info["free"] / 1048576.0,
                                                info["free_pieces"], info["mmapped_blocks"],
                                                info["mmapped"] / 1048576.0))
    return text


if __name__ == "__main__":
    print(describe(int(sys.argv[1]), "--malloc-info" in sys.argv[2:]))
