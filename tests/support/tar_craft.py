#!/usr/bin/python3
"""Writes a tar archive whose members are given as JSON, for tests of what an agent unpacks:
  tar_craft.py OUT.tar '[{"name": "d/", "type": "dir"}, {"name": "d/f", "data": "text"},
                         {"name": "d/l", "type": "symlink", "target": "f"}, ...]'
Types: file (default), dir, symlink, hardlink, char, block, fifo. Names are stored exactly as
given (absolute names and ".." included), which tar itself would not do. "mode" (0755 for a
directory, 0644 otherwise), "uid", "gid", "uname" and "gname" (0, 0 and empty names) set what
tar restores."""

import io
import json
import sys
import tarfile

KINDS = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE,
         "char": tarfile.CHRTYPE, "block": tarfile.BLKTYPE, "fifo": tarfile.FIFOTYPE}


def main():
    out, members = sys.argv[1], json.loads(sys.argv[2])
    with tarfile.open(out, "w", format=tarfile.GNU_FORMAT) as archive:
        for m in members:
            info = tarfile.TarInfo(m["name"])
            info.type = KINDS[m.get("type", "file")]
            info.mode = m.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
            info.uid, info.gid = m.get("uid", 0), m.get("gid", 0)
            info.uname, info.gname = m.get("uname", ""), m.get("gname", "")
            info.linkname = m.get("target", "")
            data = m.get("data", "").encode()
            if info.type == tarfile.REGTYPE:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)
    return 0


if __name__ == "__main__":
    sys.exit(main())
