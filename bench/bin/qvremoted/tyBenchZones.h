#pragma once
// The zone file of the zone benchmarks: SOA, an apex name server with its address, and that many
// A records h0, h1, ... of addresses in 10.0.0.0/8.

#include <string>

inline std::string benchZoneText(const std::string& inZone, int inRecords) {
    std::string theText = "$TTL 3600\n@\tIN\tSOA\tns1." + inZone + " hostmaster." + inZone +
                          " 1 3600 600 86400 300\n@\tIN\tNS\tns1\nns1\tIN\tA\t192.0.2.1\n";
    theText.reserve(static_cast<std::size_t>(inRecords) * 32);
    for (int i = 0; i < inRecords; ++i)
        theText += "h" + std::to_string(i) + "\tIN\tA\t10." + std::to_string((i >> 16) & 255) + "." +
                   std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) + "\n";
    return theText;
}
