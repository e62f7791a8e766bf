#pragma once
// What the web-service delegate tests compare after a read for changes: the collection's
// records in order with their references, and each set with the key the service knows it by
// and the references of its records.

#include "ws/tyWSServerDelegate.h"

#include <string>
#include <vector>

namespace qvtest {

// "name type data ref" per record, in the collection's order.
inline std::vector<std::string> listedRecords(const qvRecordCollection& inRecords) {
    std::vector<std::string> theLines;
    for (std::uint32_t i = 0; i < inRecords.recordCount(); ++i) {
        const qvResourceRecord* const theRecord = inRecords.getRecord(i, 255, 0);
        theLines.push_back(theRecord->name() + " " + std::to_string(theRecord->type()) + " " + theRecord->data() + " " +
                           std::to_string(theRecord->ref()));
    }
    return theLines;
}

// "type name key: ref ref ..." per set, in the sets' order.
inline std::vector<std::string> listedSets(const tyWSZoneRecords& inState) {
    std::vector<std::string> theLines;
    for (const auto& [theKey, theSet] : inState.itsRecMap) {
        std::string theLine = std::to_string(theKey.first) + " " + theKey.second + " " + theSet.itsServiceKey + ":";
        for (const qvResourceRecord* const theRecord : theSet.records) theLine += " " + std::to_string(theRecord->ref());
        theLines.push_back(theLine);
    }
    return theLines;
}

}  // namespace qvtest
