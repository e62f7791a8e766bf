#pragma once
// A delegate that does nothing, for benchmarks that measure the path to a delegate rather than
// a server's own work: a benchmark overrides only the calls it makes.

#include "tyServerDelegate.h"

#include <string>

class tyBenchDelegate : public tyServerDelegate {
public:
    using tyServerDelegate::tyServerDelegate;
    bool initialize() override { return true; }
    bool readConfiguration(qvEvent*) override { return true; }
    void getServerStatus(qvProperties&) override {}
    void getServerOptions(qvProperties&) override {}
    void setServerOptions(const qvProperties&, bool) override {}
    void reloadServer(bool) override {}
    void reloadZone(const std::string&, const std::string&) override {}
    void deleteZone(const qvZoneIdentifier&) override {}
    void enableZone(const std::string&, const std::string&, bool) override {}
    void getZoneOptions(const std::string&, const std::string&, qvProperties&) override {}
    void setZoneOptions(const std::string&, const std::string&, const qvProperties&, bool) override {}
    void adjustZoneTransfer(const std::string&, const std::string&, bool&) override {}
    void writeZoneFile(const tyZonePtr&, const qvRecordCollection&, bool) override {}
    void addDynamicRecord(const tyZonePtr&, const qvResourceRecord&) override {}
    void deleteDynamicRecord(const tyZonePtr&, const qvResourceRecord&) override {}
    void modifyDynamicRecord(const tyZonePtr&, const qvResourceRecord&, const qvResourceRecord&) override {}
};
