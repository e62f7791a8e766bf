#!/usr/bin/env python3
"""Seeds moto's Route 53 directly (no front, no signature check) and reads it back.

  aws_route53_seed.py MOTO_URL seed FILE   FILE: {"zones": [{"name", "private", "vpcs": [[region, id]],
                                          "sets": [ResourceRecordSet, ...]}]}; prints the bare ids
  aws_route53_seed.py MOTO_URL sets ID     prints the zone's record sets
  aws_route53_seed.py MOTO_URL zone ID     prints GetHostedZone's answer
"""
import json
import sys
import time

import boto3


def client(url):
    return boto3.client("route53", endpoint_url=url, region_name="us-east-1", aws_access_key_id="seed",
                        aws_secret_access_key="seed")


def main():
    url, what, arg = sys.argv[1:4]
    c = client(url)
    if what == "seed":
        with open(arg) as f:
            spec = json.load(f)
        ids = []
        for n, zone in enumerate(spec["zones"]):
            kw = {"Name": zone["name"], "CallerReference": "seed-%d-%d" % (time.time_ns(), n)}
            vpcs = zone.get("vpcs", [])
            if zone.get("private"):
                kw["HostedZoneConfig"] = {"PrivateZone": True}
                kw["VPC"] = {"VPCRegion": vpcs[0][0], "VPCId": vpcs[0][1]}
            zid = c.create_hosted_zone(**kw)["HostedZone"]["Id"].split("/")[-1]
            for region, vpc in vpcs[1:]:
                c.associate_vpc_with_hosted_zone(HostedZoneId=zid, VPC={"VPCRegion": region, "VPCId": vpc})
            # Batches within the limit of 1000 values; UPSERT, since moto refuses some CREATEs of new
            # sets in large zones as existing.
            sets = zone.get("sets", [])
            for start in range(0, len(sets), 200):
                c.change_resource_record_sets(HostedZoneId=zid, ChangeBatch={"Changes": [
                    {"Action": "UPSERT", "ResourceRecordSet": s} for s in sets[start:start + 200]]})
            ids.append(zid)
        print(json.dumps(ids))
    elif what == "sets":
        # One large page: moto repeats pages of sets that share a name and type.
        print(json.dumps(c.list_resource_record_sets(HostedZoneId=arg, MaxItems="100000")["ResourceRecordSets"]))
    elif what == "zone":
        r = c.get_hosted_zone(Id=arg)
        r.pop("ResponseMetadata", None)
        print(json.dumps(r, default=str))


if __name__ == "__main__":
    main()
