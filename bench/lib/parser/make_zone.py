#!/usr/bin/python3
"""Writes a zone master file of N entries (default 1,000,000) for the parser benchmark, in one of
these shapes:

  mixed       A, AAAA, CNAME, MX, TXT (several strings), SRV, CAA and PTR records, some written
              over several lines in parentheses, with trailing comments, comment lines and
              commented-out (disabled) records mixed in.
  directives  the mixed records under an absolute $ORIGIN and a $TTL line every four entries,
              as zones made by provisioning tools are written.
  longtxt     TXT records of about 4.4 kB each (seventeen strings of up to 255 characters, as
              long keys and policies are published): half on one line, half over several lines
              in parentheses, a few with escaped quotes; 20,000 of them make some 88 MB.

Every name the mixed records point to exists in the zone, so the name server's own checker loads
it without looking anything up. The directives count in none of the N entries.

usage: make_zone.py OUTPUT [COUNT] [SHAPE]
"""
import sys

SHAPES = ("mixed", "directives", "longtxt")


def write_head(w):
    """The SOA, the apex NS records and the hosts the mixed records point to; returns their count."""
    w("$TTL 3600\n$ORIGIN bench.test.\n")
    w("@ IN SOA ns1 hostmaster ( 2024010101 ; serial\n    3600 900 604800 300 )\n")
    w("  IN NS ns1\n  IN NS ns2\nns1 IN A 192.0.2.1\nns2 IN A 192.0.2.2\n")
    fixed = 7
    for i in range(50):
        w("mail%d IN A 192.0.2.%d\nsip%d IN A 192.0.3.%d\n" % (i, i + 10, i, i + 10))
        fixed += 2
    return fixed


def write_mixed_entry(w, i, domain):
    """Entry i of the mixed shape; names it points to are qualified with the domain."""
    k = i % 20
    h = "h%d" % i
    if k < 7:
        w("%s IN A 10.%d.%d.%d\n" % (h, (i >> 16) & 255, (i >> 8) & 255, i & 255))
    elif k < 10:
        w("%s 300 IN AAAA 2001:db8::%x:%x\n" % (h, i >> 16, i & 0xFFFF))
    elif k < 12:
        w("%s IN CNAME h%d%s\n" % (h, i - 1, domain))
    elif k < 14:
        w("%s IN MX 10 mail%d%s\n" % (h, i % 50, domain))
    elif k < 15:
        w("%s IN TXT \"v=spf1 include:_spf.example.net ~all\" \"n%d\"\n" % (h, i))
    elif k < 16:
        w("%s IN TXT ( \"k=rsa; p=MIIBIjANBgkqhkiG9w0BAQEFAAOC\" ; key\n"
          "    \"part two %d\" \"three\" )\n" % (h, i))
    elif k < 17:
        if i % 40 == 16:
            w("%s IN CAA 0 issue \"ca.example.net\"\n" % h)
        else:
            w("_sip._tcp.%s IN SRV ( 0 5 5060\n    sip%d%s ) ; multi-line\n" % (h, i % 50, domain))
    elif k < 18:
        w("%d.rev IN PTR %s.bench.test. ; reverse\n" % (i, h))
    elif k < 19:
        w("; comment line %d\n" % i)
    else:
        w(";%s IN A 10.1.2.3\n" % h)


def write_mixed(w, count):
    for i in range(count - write_head(w)):
        write_mixed_entry(w, i, "")


def write_directives(w, count):
    entries = count - write_head(w)
    for i in range(entries):
        if i % 4 == 0:
            w("$ORIGIN s%d.bench.test.\n$TTL %d\n" % (i // 4, 300 + (i // 4) % 7 * 60))
        # The records point back at the hosts under the apex, wherever the origin stands.
        write_mixed_entry(w, i, ".bench.test.")


# Key-like text: a fixed pseudo-random run of base64 characters, from which each string is cut.
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def key_text(length):
    state = 2463534242
    out = []
    for _ in range(length):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out.append(ALPHABET[state & 63])
    return "".join(out)


def write_longtxt(w, count):
    key = key_text(1 << 16)
    strings = 17
    for i in range(count - write_head(w)):
        parts = []
        for s in range(strings):
            at = (i * 7919 + s * 257) % (len(key) - 256)
            text = key[at:at + 255]
            if s == 0:
                text = "v=DKIM1; k=rsa; p=" + text[18:]
            elif s == 5 and i % 8 == 3:
                text = text[:100] + "\\\"quoted\\\"" + text[110:]
            parts.append("\"%s\"" % text)
        if i % 2 == 0:
            w("t%d IN TXT %s\n" % (i, " ".join(parts)))
        else:
            w("t%d 600 IN TXT ( %s ) ; key %d\n" % (i, "\n    ".join(parts), i))


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    shape = sys.argv[3] if len(sys.argv) > 3 else "mixed"
    if shape not in SHAPES:
        sys.exit("unknown shape %r: one of %s" % (shape, ", ".join(SHAPES)))
    with open(path, "w") as out:
        {"mixed": write_mixed, "directives": write_directives, "longtxt": write_longtxt}[shape](out.write, count)


if __name__ == "__main__":
    main()
