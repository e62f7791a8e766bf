// Zone transfers to this host: a zone that restricts transfers must admit localhost, or the
// agent could no longer read the zones it manages; and the zones read by transfer, handed on as
// the transfer brings them.

#include "bind/tyBIND9Delegate.h"

#include "tyServerController.h"

#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"

namespace ty {

void BIND9Delegate::adjustZoneTransfer(const std::string& inView, const std::string& inZone, bool& outChanged) {
    outChanged = false;
    const auto theSettings = tyServerController::instance().getSystemSettings();
    const std::string theValue = theSettings ? theSettings->getValue("adjustZTBIND") : std::string();
    if (!theValue.empty() && qvStringUtils::strToUInt32(theValue) == 0) return;
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    if (theZone->getZoneType() != zt_master && theZone->getZoneType() != zt_slave) return;
    qvProperties theOptions;
    getZoneOptions(inView, inZone, theOptions);
    if (!ensureLocalhostTransfer(theOptions, false)) return;
    try {
        setZoneOptions(inView, inZone, theOptions, false);
    } catch (const qvException& theError) {
        // The change is written; only telling named failed.
        if (theError.getCode() != 4692) throw;
    }
    outChanged = true;
}

void BIND9Delegate::streamZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                               tyZoneModInfo& outModInfo, bool inOmitDNSSEC, const RecordHandedOn& inEach) {
    readZoneHandingOn(inZone, outRecords, inWithWINS, outModInfo, inOmitDNSSEC, inEach);
}

}  // namespace ty
