#include "dns/qvZoneFileLine.h"

#include "dns/qvResourceRecord.h"
#include "dns/qvRecordForms.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

namespace qvZoneLine {

void appendLine(std::string& ioText, const qvResourceRecord& inRecord, const Options& inOptions) {
    const bool thePretty = inOptions.itsPretty < 0 ? inRecord.prettyFormat() : inOptions.itsPretty != 0;
    // Straight into the caller's text: a zone writes millions of lines. A line that fails half
    // way (short SOA data) leaves the text as it was.
    const std::size_t theSize = ioText.size();
    try {
        appendRecordLine(ioText, inOptions.itsName ? *inOptions.itsName : inRecord.name(), inRecord.ttl(),
                         inRecord.type(), inRecord.data(), inRecord.comment(), inRecord.aging(),
                         inRecord.isEnabled() || inOptions.itsWriteAsEnabled, inOptions.itsOmitOwner,
                         inOptions.itsForceTTL, std::string_view(), inOptions.itsWriteClass,
                         thePretty ? '\t' : inOptions.itsSeparator, thePretty);
    } catch (...) {
        ioText.resize(theSize);
        throw;
    }
}

std::string formatLine(const qvResourceRecord& inRecord, const Options& inOptions) {
    std::string theText;
    appendLine(theText, inRecord, inOptions);
    return theText;
}

std::string formatRecordText(std::string_view inName, std::string_view inTTL, std::int32_t inType,
                             std::string_view inData) {
    try {
        return ::formatRecordText(inName, inTTL, inType, inData, std::string_view(), true, std::string_view(), true,
                                  '\t', false);
    } catch (const std::exception&) {
        // Only the multi-line SOA form throws, and loose texts are never pretty-formatted.
        return std::string();
    }
}

}  // namespace qvZoneLine
