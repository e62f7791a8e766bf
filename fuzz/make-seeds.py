#!/usr/bin/python3
"""Writes the text and DNS seeds of the fuzz targets into fuzz/corpus/<target>/, from the values
of the tests' fixtures; DNS replies are made by dnspython, as the tests make theirs. Run once after
a fixture changes:  /usr/bin/python3 fuzz/make-seeds.py  (make_seeds.cpp writes the net-form seeds).
Seeds that programs made are kept as they came: the Kea replies (keaconfig, from kea-dhcp4 and
kea-dhcp6), the cache dump (cachedump, named), a lease file dhcpd rewrote (dhcpdleases/rewritten),
the listings (restorelisting, tar), the signing key and signature (updatefiles, openssl)."""
import os
import struct

import dns.flags
import dns.message
import dns.name
import dns.rcode
import dns.rdataclass
import dns.rdatatype
import dns.rrset
import dns.tsigkeyring
import dns.zone

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def seed(target, name, data):
    os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(ROOT, target, name), "wb") as f:
        f.write(data)


ZONE = """$TTL 3600
$ORIGIN example.com.
@ IN SOA ns1 hostmaster ( 2024010101 ; serial
        3h 15m 1w 300 )
        IN NS ns1
        IN NS ns2.example.net.
ns1     IN A 192.0.2.1
        IN AAAA 2001:DB8:0:0::1
www 300 IN A 192.0.2.10
web  CNAME www
@    MX 10 mail
txt  TXT "hello world" "second; string" ; two strings
     TXT ( "one"
           "two" )
_sip._tcp SRV 0 5 5060 www
hinfo HINFO "PC" "Linux"
loc LOC 52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m
rp RP admin.example.com. txt
afs AFSDB 1 www
caa CAA 0 issue "ca.example.net"
sshfp SSHFP 1 1 123456789abcdef67890123456789abcdef67890
_443._tcp TLSA 3 1 1 ( 0C72AC70B745AC19998811B131D662C9
   AC69DBDBE7CB23E5B514B56664C5D3D6 )
sub DS 12345 8 2 ( 49FD46E6C4B45C55D4AC69CBD3CD34AC1AFE51DE
    39EA9A3A67BCF2C5B9B0E3D4 )
naptr NAPTR 100 10 "u" "E2U+sip" "!^.*$!sip:info@example.com!" .
dname DNAME other.example.net.
uri URI 10 1 "https://www.example.com/"
dhcid DHCID ( AAIBY2/AuCccgoJbsaxcQc9TUapptP69l
              OjxfNuVAA2kjEA= )
svc HTTPS 1 . alpn=h2
svc2 SVCB 0 www
key DNSKEY 257 3 8 AwEAAaz/tAm8yTn4Mfeh5eyI96WSVexTBAvkMgJzkKTOiW1vkIbzxeF3+/4RgWOq7HrxRixHlFlExOLAJr5emLvN7SWXgnLh4+B5xQlNVz8Og8kvArMtNROxVQuCaSnIDdD5LKyWbRd2n9WGe2R8PzgCmr3EgVLrjyBxWezF0jLHwVN8efS3rCj/EWgvIWgb9tarpVUDK/b58Da+sqqls3eNbuv7pr+eoZG+SrDK6nWeL3c6H5Apxz7LjVc1uTIdsIXxuOLYA4/ilBmSVIzuDWfdRUfhHdY6+cn8HFRm+2hM8AnXGXws9555KrUB5qihylGa8subX2Nn6UwNR1AkUTV74bU=
@ RRSIG SOA 8 2 3600 20250101000000 20240101000000 12345 example.com. dGVzdA==
@ NSEC www.example.com. A NS SOA MX RRSIG NSEC DNSKEY
"""

SOA_NEW = "@ 3600 IN SOA ns1 hostmaster 2024010102 10800 900 604800 300"


def stream(messages):
    return b"".join(struct.pack(">H", len(w)) + w for w in messages)


def dns_seeds():
    zone = dns.zone.from_text(ZONE, origin="example.com.", relativize=False, check_origin=False)
    qname = dns.name.from_text("example.com.")
    records = []
    for name, node in zone.nodes.items():
        for rdataset in node.rdatasets:
            records.append(dns.rrset.from_rdata_list(name, rdataset.ttl, list(rdataset)))
    soa = [r for r in records if r.rdtype == dns.rdatatype.SOA][0]
    others = [r for r in records if r.rdtype != dns.rdatatype.SOA]

    def reply(qtype, answers, rid=0x1234, edns=False, keyring=None):
        q = dns.message.make_query(qname, qtype, want_dnssec=False)
        q.id = rid
        r = dns.message.make_response(q)
        r.flags |= dns.flags.AA
        r.answer = list(answers)
        if edns:
            r.use_edns(0, dns.flags.DO, 4096)
        if keyring:
            r.use_tsig(keyring, keyname="standin-key.", algorithm="hmac-sha256")
        return r.to_wire(max_size=65535)

    # One message each for the message reader: the choice byte is the lenient mode and option.
    seed("dnsmessage", "soa", b"\x00" + reply(dns.rdatatype.SOA, [soa]))
    seed("dnsmessage", "all-types", b"\x01" + reply(dns.rdatatype.AXFR, [soa] + others))
    seed("dnsmessage", "dnssec-option", b"\x03" + reply(dns.rdatatype.AXFR, [soa] + others, edns=True))
    keyring = dns.tsigkeyring.from_text({"standin-key.": "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="})
    seed("dnsmessage", "signed", b"\x00" + reply(dns.rdatatype.SOA, [soa], keyring=keyring))

    # Transfer streams: 0 AXFR, 1 IXFR, 2 a single reply over the stream; 0x08 signs the query.
    half = len(others) // 2
    axfr = stream([reply(dns.rdatatype.AXFR, [soa] + others[:half]), reply(dns.rdatatype.AXFR, others[half:] + [soa])])
    seed("dnstransfer", "axfr", b"\x00" + axfr)
    seed("dnstransfer", "axfr-pieces", b"\x44" + axfr)
    new_soa = dns.rrset.from_text("example.com.", 3600, "IN", "SOA",
                                  "ns1.example.com. hostmaster.example.com. 2024010102 10800 900 604800 300")
    www = [r for r in others if r.rdtype == dns.rdatatype.A][0]
    added = dns.rrset.from_text("new.example.com.", 300, "IN", "A", "192.0.2.77")
    ixfr = stream([reply(dns.rdatatype.IXFR, [new_soa, soa, www, new_soa, added, new_soa])])
    seed("dnstransfer", "ixfr", b"\x01" + ixfr)
    seed("dnstransfer", "ixfr-up-to-date", b"\x01" + stream([reply(dns.rdatatype.IXFR, [soa])]))
    seed("dnstransfer", "ixfr-whole-zone", b"\x11" + stream([reply(dns.rdatatype.IXFR, [new_soa] + others + [new_soa])]))
    seed("dnstransfer", "single-soa", b"\x02" + stream([reply(dns.rdatatype.SOA, [soa])]))


def text_seeds():
    # The choice byte: names qualified, escapes, kept directives and comments.
    seed("masterfile", "zone", b"\x3d" + ZONE.encode())
    seed("masterfile", "generate",
         b"\x01$ORIGIN rev.example.com.\n$GENERATE 1-4 $ PTR host$.example.com.\n"
         b"$GENERATE 10-11 x${0,0,x} AAAA 2001:db8::${0,4,X}\n$GENERATE 1-5/2 dn-$ IN DNAME t$.example.net.\n")
    seed("masterfile", "aging-disabled",
         b"\xbd  IN A 10.0.0.9\n@ 3600 IN A 10.0.0.1\n  IN [AGE:3612345] MX 10 mail\nwww 1h IN A 10.0.0.2\n"
         b"\tA 10.0.0.3\nhost [Aging:7] 30 in A 10.0.0.4\n;old A 192.0.2.200\n$INCLUDE sub.inc incl\n")
    seed("masterfile", "escapes", b"\x07esc\\.aped TXT \"a\\\"b\\065\" ; c\n\\@ A 10.0.0.5\n")

    seed("json", "object", b"\x00" + b'{"a":[1,2],"b":{"c":"x"},"top":"t","n":4294967295}')
    seed("json", "loose", b"\x00" + b"{'k': [1, , 2], \"e\": , \"s\": 'q\\\"'}")
    seed("json", "to-xml", b"\x11" + br'{"r":{"@id":"7","a":["1","2"],"b":{"@x":"y","#text":"t","c":null}}}')
    seed("json", "to-xml-typed", b"\x31" + br'{"k": [1, 2], "s": "q", "b": true, "n": null, "o": {}, "u":"caf\u00e9"}')
    seed("json", "escapes", b"\x02" + br'a\"b\\c\n\u00e9\ud83d\ude00\ud800x\u12')

    seed("xml", "attributes", b"\x01" + b"<root a=\"x&quot;y\"><child>text</child><empty/></root>")
    seed("xml", "typed", b"\x00" + b"<r><six>abcdef</six><empty/><sub><x/></sub><n>-5</n><big>65536</big>"
         b"<e/><one>1</one><T>TRUE</T><a xsi:nil='TRUE'>x</a><c i:nil='true'/></r>")
    seed("xml", "list", b"\x03" + b"<r n='12' bad='x' enc='caf&#xE9;&#233;&amp;'><list><Item>a</Item><item/>"
         b"<item>ccc</item></list><a><b><c>deep</c></b></a></r>")
    seed("xml", "json-types", b"\x02" + b"<o type=\"object\"><a type=\"array\"><i type=\"int\">1</i>"
         b"<i type=\"string\">x</i></a><r type=\"real\">1.5</r><b type=\"boolean\">true</b><n type=\"null\"/></o>")

    # The choice byte: 0 XML preferences, 1 INI.
    seed("preferences", "xml", b"\x00" + b"<?xml version=\"1.0\"?>\n<A value=\"1\" />\n"
         b"  <B value = \"a&amp;b&#x09;&lt;\"/>  <C\tvalue=\"2\" />\n")
    seed("preferences", "xml-broken", b"\x02" + b"<A value=\"1\" />\n<B value=\"2\" />\n<C value=3 />\n")
    seed("preferences", "ini", b"\x01" + b"; hand-written\n[Log]\nLevel = 3\nFileName = daemon\n\n"
         b"MaxCurrentConnections = 50\n[Database]\nType = mysql\n")
    seed("preferences", "ini-quoting", b"\x01" + b"a = \"x ; y\" # note\nb = a ; note\nc = \"say \\\"hi\\\"\"\n"
         b"d = \"open\nf = x\\;y ; z\ng = \"q\" trailing\nh = back\\slash\r\n")


TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
FILE_MARK = "\n%%file\n"


def files(*texts):
    """One input of the targets that read files: the texts as f0, f1 ..."""
    return FILE_MARK.join(texts)


def fixture(path):
    with open(os.path.join(TESTS, path)) as f:
        return f.read()


# The tests' configuration tree as administrators write it (tests/lib/bind/qvBindFixture.h), its
# include of 2,000 zones cut to a few; named-checkconf accepts each configuration.
NAMED_MAIN = """// Main configuration of ns1.
# maintained by hand
/* retired:
   zone "x" {
\ttype master;
*/
include "@DIR@/f1";

key "rndc-key" {
\talgorithm hmac-sha256;
\tsecret "ZmFrZS1maXh0dXJlLWtleS1mb3ItdGVzdHMtb25seSE=";
};
controls {
        inet 127.0.0.1 port 953 allow { 127.0.0.1; } keys { "rndc-key"; };
};
dnssec-policy "standard" {
\tkeys { csk lifetime unlimited algorithm ecdsap256sha256; };
};
logging {
    channel default_log { file "named.log" versions 3 size 5m; severity info; };
\tcategory default { default_log; };   # all of it
};
view "internal" {
\tmatch-clients { 10.0.0.0/8; !{ 10.1.0.0/16; }; key "rndc-key"; };
\trecursion yes;
\tzone "internal.example" {
\t\ttype master;
\t\tfile "db.internal";
\t\tupdate-policy local;
\t\tdnssec-policy "standard";
\t};
\tinclude "@DIR@/f2";
\tinclude "@DIR@/f3";
};
view "external" {
    match-clients { any; };
\trecursion no;
\tresponse-policy { zone "rpz.local"; } break-dnssec yes;
\tzone "rpz.local" { type master; file "db.rpz"; };
\tinclude "@DIR@/f2";
};
"""
NAMED_OPTIONS = ("options {\r\n\tdirectory \"@DIR@\";\r\n\t// forwarders { 0.0.0.0; };\r\n\tnotify yes;\r\n"
                 "\tdnssec-validation auto;\r\n\tlisten-on-v6 { any; };\r\n};\r\n")
NAMED_SHARED = """zone "shared-a.example" {
\ttype master;
\tfile "db.shared-a";
};
zone "shared-b.example" { type master; file "db.b"; }; zone "shared-c.example" { type master; file "db.c"; };
zone "last.example" { type master; file "db.last"; };"""
NAMED_BIG = "".join('zone "z%d.example" {\n\ttype master;\n\tfile "z%d.db";\n};\n' % (i, i) for i in range(5))

NAMED_PRIMARY = """acl "transfer" { 192.0.2.0/24; 2001:db8::/32; key "xfer"; };
key "xfer" { algorithm hmac-sha256; secret "c2VjcmV0LWZvci10cmFuc2ZlcnMtb25seQ=="; };
key "ddns" { algorithm hmac-sha512; secret "ZHluYW1pYy11cGRhdGUta2V5LWZvci10ZXN0cw=="; };
primaries "upstream" { 192.0.2.1 key "xfer"; 192.0.2.2 port 5353; };
options {
\tdirectory "@DIR@";
\tallow-transfer { "transfer"; };
\tallow-query { any; };
\talso-notify { 192.0.2.53; };
\tforwarders { 192.0.2.10; 192.0.2.11 port 5300; };
\tforward first;
\tmax-cache-size 64m;
\tsession-keyname "local-ddns";
};
server 192.0.2.1 { keys { "xfer"; }; transfer-format many-answers; };
zone "example.com" {
\ttype primary;
\tfile "db.example.com";
\tallow-update { key "ddns"; };
\tnotify explicit;
};
zone "example.net" IN {
\ttype primary;
\tfile "db.example.net";
\tupdate-policy { grant "ddns" zonesub ANY; grant * self * A AAAA; };
};
zone "2.0.192.in-addr.arpa" { type secondary; primaries { "upstream"; }; file "db.192.0.2"; };
zone "stub.example" { type stub; primaries { 192.0.2.1; }; };
zone "fwd.example" { type forward; forwarders { 192.0.2.99; }; };
zone "." { type hint; file "/usr/share/dns/root.hints"; };
"""

# Checked by dhcpd -t.
DHCPD_FAILOVER = """# Primary of a failover pair.
authoritative;
ddns-update-style none;
default-lease-time 600;
max-lease-time 7200;

failover peer "dhcp-failover" {
  primary;
  address 10.77.0.1;
  port 647;
  peer address 10.77.0.2;
  peer port 647;
  max-response-delay 60;
  max-unacked-updates 10;
  mclt 3600;
  split 128;
  load balance max seconds 3;
}

class "printers" {
  match if substring (hardware, 1, 3) = 00:11:22;
}
subclass "printers" 1:00:11:22:33:44:55;

subnet 10.77.0.0 netmask 255.255.255.0 {
  option routers 10.77.0.1;
  option domain-name-servers 10.77.0.53, 10.77.0.54;
  pool {
    failover peer "dhcp-failover";
    range 10.77.0.100 10.77.0.200;
    deny members of "printers";
  }
  pool {
    range 10.77.0.210 10.77.0.220;
    allow members of "printers";
  }
}

group "servers" {
  option domain-name "servers.example.org";
  host web { hardware ethernet 00:11:22:33:44:88; fixed-address 10.77.0.8; }
}
"""

# A lease file as dhcpd appends to it, checked by dhcpd -T with DHCPD_FAILOVER.
LEASES = """# The format of this file is documented in the dhcpd.leases(5) manual page.
# This lease file was written by isc-dhcp-4.4.3-P1

# authoring-byte-order entry is generated, DO NOT DELETE
authoring-byte-order little-endian;

server-duid "\\000\\001\\000\\001-\\2322\\001\\002\\003\\004\\005\\006";

lease 10.77.0.100 {
  starts 4 2026/12/17 10:00:00;
  ends 4 2026/12/17 20:00:00;
  cltt 4 2026/12/17 10:00:00;
  binding state active;
  next binding state free;
  rewind binding state free;
  hardware ethernet 00:11:22:33:44:01;
  uid "\\001\\000\\021\\"3D\\001";
  set vendor-class-identifier = "MSFT 5.0";
  client-hostname "alpha";
}
lease 10.77.0.101 {
  starts 4 2026/12/17 10:00:00;
  ends never;
  tstp 4 2026/12/17 20:00:00;
  binding state free;
  hardware ethernet 00:11:22:33:44:02;
}
lease 10.77.0.102 {
  starts epoch 1797501600; # Thu Dec 17 10:00:00 2026
  ends epoch 1797537600; # Thu Dec 17 20:00:00 2026
  binding state backup;
  hardware ethernet 00:11:22:33:44:03;
  on expiry {
    set gone = "yes";
  }
}
host printer {
  dynamic;
  hardware ethernet 00:11:22:33:44:55;
  fixed-address 10.77.0.5;
}
lease 10.77.0.100 {
  starts 4 2026/12/17 11:00:00;
  ends 4 2026/12/17 21:00:00;
  binding state expired;
  hardware ethernet 00:11:22:33:44:01;
}
failover peer "dhcp-failover" state {
  my state normal at 4 2026/12/17 10:00:00;
  partner state normal at 4 2026/12/17 10:00:00;
}
"""
LEASES_HEAD = LEASES[:LEASES.index("lease 10.77.0.102 {")]
LEASES_TAIL = LEASES[len(LEASES_HEAD):]

# The updater's record file as it writes it: a package uploaded, one installed.
UPDATE_RECORDS = """<?xml version="1.0" encoding="utf-8" ?>
<updates>
    <update>
        <updateType>1</updateType>
        <originalFileName>/tmp/qv-update-25.2.1.tgz</originalFileName>
        <additionalArgs>--quiet --keep-config</additionalArgs>
        <signature>4f2a9c01d3</signature>
        <fileSize>1048576</fileSize>
        <updateStatus>2</updateStatus>
        <tmpFileName>/var/qvsuite/updater/updates/qv-update-25.2.1.tgz</tmpFileName>
        <tmpDirName></tmpDirName>
    </update>
    <update>
        <updateType>3</updateType>
        <originalFileName>named-patch.tar</originalFileName>
        <additionalArgs />
        <signature>AB00FF</signature>
        <fileSize>2048</fileSize>
        <updateStatus>4</updateStatus>
        <tmpFileName />
        <tmpDirName>/var/qvsuite/updater/updates/work-7</tmpDirName>
    </update>
</updates>
"""


def reader_seeds():
    # named.conf: up to four files; the first byte is left for choices.
    seed("namedconf", "tree", b"\x00" + files(NAMED_MAIN, NAMED_OPTIONS, NAMED_SHARED, NAMED_BIG).encode())
    seed("namedconf", "primary", b"\x00" + NAMED_PRIMARY.encode())

    # dhcpd.conf: the fixtures dhcpd -t accepts, office's includes as the input's own files;
    # 0x01 reads them through the delegate too.
    office = fixture("bin/qvdhcpremoted/fixtures/office.conf").replace("@DIR@/hosts.conf", "@DIR@/f1")
    hosts = fixture("bin/qvdhcpremoted/fixtures/hosts.conf").replace("@DIR@/lab.conf", "@DIR@/f2")
    lab = fixture("bin/qvdhcpremoted/fixtures/lab.conf")
    seed("dhcpdconf", "office", b"\x01" + files(office, hosts, lab).encode())
    seed("dhcpdconf", "campus", b"\x01" + fixture("bin/qvdhcpremoted/fixtures/campus.conf").encode())
    seed("dhcpdconf", "debian-sample", b"\x01" + fixture("bin/qvdhcpremoted/fixtures/debian-sample.conf").encode())
    seed("dhcpdconf", "failover", b"\x01" + DHCPD_FAILOVER.encode())

    # dhcpd.leases: the first two bytes say where the states' file is cut.
    seed("dhcpdleases", "leases", b"\x00\x95" + LEASES.encode())
    seed("dhcpdleases", "include", b"\x00\x30" + files(LEASES_HEAD + 'include "@DIR@/f1";\n', LEASES_TAIL).encode())

    # The updater's record file.
    seed("updatefiles", "records", b"\x00" + UPDATE_RECORDS.encode())


if __name__ == "__main__":
    dns_seeds()
    text_seeds()
    reader_seeds()
