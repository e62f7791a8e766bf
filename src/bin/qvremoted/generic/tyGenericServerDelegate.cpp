#include "generic/tyGenericServerDelegate.h"

#include "generic/tyScriptAnswerReader.h"

#include "tyPreferenceAccess.h"

#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvXMLJson.h"
#include "foundation/qvXMLUtil.h"
#include "foundation/qvXMLWriter.h"
#include "runtime/qvExec.h"
#include "runtime/qvThread.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <streambuf>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kScriptPreference = "GenericDNSScript";

// The service-status words by code, compared without regard to case.
constexpr std::array<std::string_view, 6> kServiceStatusWords = {"undefined", "running", "stopped",
                                                                 "exited",    "fatal",   "impaired"};

std::int32_t serviceStatusCode(const std::string& inWord) {
    for (std::size_t i = 0; i < kServiceStatusWords.size(); ++i)
        if (qvStringUtils::equalString(inWord, kServiceStatusWords[i], false)) return static_cast<std::int32_t>(i);
    const bool theQuoted = inWord.size() >= 2 && inWord.front() == '"' && inWord.back() == '"';
    throw std::out_of_range("Value for " + (theQuoted ? inWord : "\"" + inWord + "\"") + " not found in map");
}

const TiXmlElement* child(const TiXmlNode* inNode, const char* inName) {
    return inNode != nullptr ? inNode->FirstChildElement(inName) : nullptr;
}

std::string text(const TiXmlNode* inNode, const char* inName, const char* inDefault) {
    return qvXMLUtil::getString(child(inNode, inName), inDefault, 0);
}

// A null member reads as missing: only a text is a Boolean word.
bool flag(const TiXmlNode* inNode, const char* inName) {
    const TiXmlElement* theElement = child(inNode, inName);
    if (theElement == nullptr || theElement->FirstChild() == nullptr) return false;
    return qvXMLUtil::getBool(theElement, false);
}

std::int32_t number(const TiXmlNode* inNode, const char* inName, std::int32_t inDefault) {
    std::int32_t theValue = inDefault;
    return qvXMLUtil::getInt32(child(inNode, inName), theValue) ? theValue : inDefault;
}

// The members of an array member: the "item" children of its wrapper element.
std::vector<const TiXmlElement*> items(const TiXmlNode* inNode, const char* inName) {
    std::vector<const TiXmlElement*> theItems;
    const TiXmlElement* theArray = child(inNode, inName);
    if (theArray == nullptr) return theItems;
    for (const TiXmlElement* e = theArray->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        theItems.push_back(e);
    return theItems;
}

const TiXmlElement* result(const TiXmlDocument& inReply) { return inReply.FirstChildElement("result"); }

std::string absolute(const std::string& inName) {
    return inName.empty() || inName.back() == '.' ? inName : inName + ".";
}

tyZone readZone(const TiXmlElement* inZone) {
    const std::string theTypeWord = text(inZone, "type", "Master");
    const int theType = zoneTypeFromName(theTypeWord);
    const bool theDynamic = flag(inZone, "dynamic");
    tyZone theZone(text(inZone, "view", ""), text(inZone, "name", ""), "",
                   theType < 0 ? static_cast<std::uint8_t>(zt_unknown) : static_cast<std::uint8_t>(theType),
                   theDynamic ? 3 : 1, "", 0, "", "", "", 0, 0, 0, 0, 0);
    theZone.setTimestamp(qvDateTime());
    theZone.setSerial(text(inZone, "serial", ""));
    return theZone;
}

TiXmlElement* startRequest(TiXmlDocument& ioDocument, const char* inMethod) {
    writeRequestMethod(ioDocument, inMethod);
    return ioDocument.FirstChildElement("Body");
}

// A request for the method, with "params" begun when the first parameter is written.
class Request {
public:
    explicit Request(const char* inMethod) : itsMethod(inMethod), itsWriter(startRequest(itsDocument, inMethod)) {}
    qvXMLTinyWriter& params() {
        if (!itsHasParams) {
            itsWriter.startElement("params");
            itsHasParams = true;
        }
        return itsWriter;
    }
    void zone(const std::string& inView, const std::string& inName) {
        value("view", inView);
        value("name", absolute(inName));
    }
    void value(const char* inName, const std::string& inValue) {
        qvXMLTinyWriter& theWriter = params();
        theWriter.startElement(inName);
        theWriter.writeText(inValue.c_str(), false);
        theWriter.endElement();
    }
    void startArray(const char* inName) {
        qvXMLTinyWriter& theWriter = params();
        theWriter.startElement(inName);
        theWriter.writeAttribute("type", "array");
    }
    void run(TiXmlDocument& outReply) { tyGenericServerDelegate::runScript(itsMethod, itsDocument, outReply); }
    void run(tyScriptAnswerReader& ioReader, TiXmlDocument& outReply) {
        tyGenericServerDelegate::runScript(itsMethod, itsDocument, ioReader, outReply);
    }

private:
    const char* itsMethod;
    TiXmlDocument itsDocument;
    qvXMLTinyWriter itsWriter;
    bool itsHasParams = false;
};

// The assertion of operations a Generic server has no counterpart for.
void unsupported() { QV_ASSERT_TEXT("false"); }

}  // namespace

void writeRequestMethod(TiXmlDocument& ioDocument, const char* inMethod) {
    auto* theBody = static_cast<TiXmlElement*>(ioDocument.LinkEndChild(new TiXmlElement("Body")));
    qvXMLUtil::addTextElement(theBody, "method", inMethod);
}

void writeRecordElement(qvXMLWriter& ioWriter, const char* inName, const qvResourceRecord* inRecord) {
    if (inRecord == nullptr) {
        QV_ASSERT_TEXT("recPtr");
        return;
    }
    ioWriter.startElement(inName);
    const auto field = [&](const char* inField, const std::string& inText) {
        ioWriter.startElement(inField);
        ioWriter.writeText(inText.c_str(), false);
        ioWriter.endElement();
    };
    field("name", inRecord->name());
    field("type", recordTypeName(inRecord->type()));
    field("ttl", inRecord->ttl());
    field("data", inRecord->data());
    field("comment", inRecord->comment());
    ioWriter.endElement();
}

// ---- the exchange ----------------------------------------------------------------------------

std::string tyGenericServerDelegate::scriptCommand() {
    std::string theCommand;
    if (!readDaemonPreferences([&](const qvProperties& inPreferences) {
            inPreferences.getValue(kScriptPreference, theCommand);
        }))
        return std::string();
    return theCommand;
}

namespace {

// What a failing run reports of the script's output: beyond this only the beginning, since the
// text goes back as the error's message and a zone's worth of output helps nobody there.
constexpr std::size_t kFailureTextLimit = 65536;

// The script's output as it arrives: into the reader, and the beginning (all of it when the
// debug log takes it) kept for a failing run's message.
class AnswerBuffer : public std::streambuf {
public:
    AnswerBuffer(tyScriptAnswerReader& ioReader, bool inKeepAll) : itsReader(ioReader), itsKeepAll(inKeepAll) {}
    const std::string& kept() const { return itsKept; }
    bool isCut() const { return itsTotal > itsKept.size(); }

protected:
    std::streamsize xsputn(const char* inData, std::streamsize inSize) override {
        take(inData, static_cast<std::size_t>(inSize));
        return inSize;
    }
    int_type overflow(int_type inChar) override {
        if (traits_type::eq_int_type(inChar, traits_type::eof())) return traits_type::not_eof(inChar);
        const char theChar = traits_type::to_char_type(inChar);
        take(&theChar, 1);
        return inChar;
    }

private:
    void take(const char* inData, std::size_t inSize) {
        itsReader.feed(inData, inSize);
        itsTotal += inSize;
        const std::size_t theRoom = itsKeepAll ? inSize : kFailureTextLimit - std::min(kFailureTextLimit, itsKept.size());
        itsKept.append(inData, std::min(inSize, theRoom));
    }

    tyScriptAnswerReader& itsReader;
    bool itsKeepAll;
    std::string itsKept;
    std::size_t itsTotal = 0;
};

}  // namespace

void tyGenericServerDelegate::runScript(const char* inMethod, const TiXmlDocument& inRequest, TiXmlDocument& outReply) {
    tyScriptAnswerReader theReader(outReply);
    runScript(inMethod, inRequest, theReader, outReply);
}

void tyGenericServerDelegate::runScript(const char* inMethod, const TiXmlDocument& inRequest,
                                        tyScriptAnswerReader& ioReader, TiXmlDocument& outReply) {
    const std::string theCommand = scriptCommand();
    if (theCommand.empty()) throw qvException(262, "Missing generic DNS script definition.");
    std::string theRequest;
    qvXMLUtil::xmlToJson(inRequest.FirstChildElement(), theRequest, -1);

    // The answer is read while the script writes it: a zone's records never wait as one text.
    const bool theLogged = !logLevelFiltered(6);
    AnswerBuffer theBuffer(ioReader, theLogged);
    {
        qvExec theExec;
        logPrintf(6, "executing script: %s", theRequest);
        // The command is the administrator's own and may carry arguments of its own, so the shell
        // reads it; the method is one of ours and the request goes only to standard input.
        const std::string theShell = qvExec::getShell().first;
        std::ostream theStream(&theBuffer);
        qvThread* const theThread = qvThread::getCurrentThread();
        const bool theDone =
            theExec.runWithInput({theShell, "-c", theCommand + " " + inMethod}, theRequest, &theStream, kScriptTimeout,
                                 theThread != nullptr ? theThread->getStopEvent() : nullptr);
        if (!theDone) {
            // A cancelled command's script must not go on running (and holding what it holds)
            // for nobody: a peer that cancels as fast as it posts would gather them without end.
            theExec.terminateChild();
            std::string theTrimmed = qvStringUtils::trim(theBuffer.kept());
            if (!theTrimmed.empty()) {
                if (theBuffer.isCut()) theTrimmed += " [...]";
                throw qvException(262, theTrimmed);
            }
            throw qvException(262, "Error while starting <$s>. Got error: $i.", 's', theCommand, 'i',
                              qvStringUtils::toHexString(theExec.getExitCode()));
        }
    }
    if (theLogged) logPrintf(6, "script returned: %s", theBuffer.kept());
    if (!ioReader.finish()) throw qvException(1793, "Error while parsing result");
    if (const TiXmlElement* theError = outReply.FirstChildElement("error")) {
        std::string theMessage;
        if (!qvXMLUtil::getText(child(theError, "message"), theMessage, 0)) theMessage = "Unknown error occurred.";
        throw qvException(262, theMessage);
    }
    if (const std::exception_ptr theFailure = ioReader.itemFailure()) std::rethrow_exception(theFailure);
}

// ---- the delegate ----------------------------------------------------------------------------

tyGenericServerDelegate::tyGenericServerDelegate(const tyServerInfo& inInfo) : tyRemoteServerDelegate(inInfo) {
    itsServerInfo.serverType = 5;
    itsServerInfo.serviceCode = 11;
    itsServerInfo.productName = "Generic";
    itsServerInfo.useTTLDirective = 0;
    itsServerInfo.keepRecordsAsGiven = 0;
}

tyGenericServerDelegate::~tyGenericServerDelegate() = default;

bool tyGenericServerDelegate::initialize() {
    const std::string theCommand = scriptCommand();
    if (theCommand.empty()) return false;
    logPrintf(4, "Adding generic DNS server, using script: %s", theCommand);
    try {
        TiXmlDocument theReply;
    Request("GetServerInfo").run(theReply);
        itsServerInfo.productName = text(result(theReply), "type", "Unknown");
        const std::int32_t theStatus = getServiceStatus();
        const bool theUp = theStatus == 0 || theStatus == 1 || theStatus == 5;
        logPrintf(5, "Generic server delegate initialized%s.", theUp ? "" : ", service status is down");
    } catch (const qvException& inError) {
        throw qvException(2308, "Could not initialize server controller: $e", 'e', std::string(inError.what()));
    } catch (const std::exception& inError) {
        logPrintf(0, "%s", inError.what());
        return false;
    }
    return true;
}

std::int32_t tyGenericServerDelegate::getServiceStatus() {
    TiXmlDocument theReply;
    Request("GetServiceStatus").run(theReply);
    return serviceStatusCode(text(result(theReply), "serviceStatus", "undefined"));
}

std::set<std::string> tyGenericServerDelegate::getViews() {
    TiXmlDocument theReply;
    Request("GetViews").run(theReply);
    std::set<std::string> theViews;
    for (const TiXmlElement* theItem : items(result(theReply), "views"))
        theViews.insert(qvXMLUtil::getString(theItem, "", 0));
    return theViews;
}

void tyGenericServerDelegate::getZones(std::vector<tyZone>& ioZones, bool, bool, bool) {
    TiXmlDocument theReply;
    Request("GetZones").run(theReply);
    for (const TiXmlElement* theItem : items(result(theReply), "zones")) ioZones.push_back(readZone(theItem));
}

bool tyGenericServerDelegate::getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool) {
    Request theRequest("GetZone");
    theRequest.zone(inZone.view(), inZone.name());
    TiXmlDocument theReply;
    theRequest.run(theReply);
    const TiXmlElement* theZone = child(result(theReply), "zone");
    if (theZone == nullptr) return false;
    outZone = readZone(theZone);
    return true;
}

void tyGenericServerDelegate::getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool,
                                      tyZoneModInfo& outModInfo, bool) {
    readRecords(inZone, outRecords, outModInfo, nullptr);
}

void tyGenericServerDelegate::streamZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool,
                                         tyZoneModInfo& outModInfo, bool, const RecordHandedOn& inEach) {
    readRecords(inZone, outRecords, outModInfo, &inEach);
}

void tyGenericServerDelegate::readRecords(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords,
                                          tyZoneModInfo& outModInfo, const RecordHandedOn* inEach) {
    Request theRequest("GetRecords");
    theRequest.zone(inZone.view(), inZone.name());
    // The records go on as the script writes them; a run that fails leaves the collection as it
    // was.
    const std::string theDomain = outRecords.getDomainName();
    const std::uint32_t theCount = outRecords.recordCount();
    outRecords.setDomainName(absolute(inZone.name()), false);
    bool theSOASeen = false;
    std::string theSerial;
    TiXmlDocument theReply;
    tyScriptAnswerReader theReader(theReply, [&](const TiXmlElement& inItem) {
        const std::int32_t theType = recordTypeFromName(text(&inItem, "type", "Any"));
        qvResourceRecord theRecord(&outRecords, text(&inItem, "name", ""), text(&inItem, "ttl", ""), theType,
                                   text(&inItem, "data", ""), text(&inItem, "comment", ""), 0, true);
        if (inEach == nullptr) {
            outRecords.addRecord(std::move(theRecord), 1);
            return;
        }
        if (theRecord.type() == kSOARecord && !std::exchange(theSOASeen, true)) theSerial = theRecord.getDataField(2, false);
        (*inEach)(theRecord);
    });
    try {
        theRequest.run(theReader, theReply);
    } catch (...) {
        if (theCount == 0) {
            outRecords.clear();
        } else {
            while (outRecords.recordCount() > theCount) outRecords.eraseRecordAt(outRecords.recordCount() - 1);
        }
        outRecords.setDomainName(theDomain, false);
        throw;
    }
    outModInfo = tyZoneModInfo();
    if (inEach != nullptr) {
        outModInfo.itsSerial = theSerial;
    } else if (const qvResourceRecord* theSOA = outRecords.getRecord(0, kSOARecord, 0)) {
        outModInfo.itsSerial = theSOA->getDataField(2, false);
    }
}

void tyGenericServerDelegate::createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool, bool,
                                         std::vector<tyFailedRecordChange>&) {
    Request theRequest("CreateZone");
    theRequest.zone(ioZone.getZoneID().view(), ioZone.getZoneID().name());
    theRequest.value("type", zoneTypeName(ioZone.getZoneType(), 1));
    theRequest.value("dynamic", ioZone.getUpdateMode() == 3 ? "1" : "0");
    theRequest.startArray("masters");
    qvXMLTinyWriter& theWriter = theRequest.params();
    for (const std::string& theAddress : addressListToTexts(ioZone.getMasters())) {
        theWriter.startElement("item");
        theWriter.writeText(theAddress.c_str(), false);
        theWriter.endElement();
    }
    theWriter.endElement();
    theRequest.startArray("dnsRecords");
    for (std::uint32_t i = 0; i < inRecords.recordCount(); ++i)
        writeRecordElement(theWriter, "item", inRecords.getRecord(i, kAnyRecordType, 0));
    theWriter.endElement();
    TiXmlDocument theReply;
    theRequest.run(theReply);
}

void tyGenericServerDelegate::getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord&,
                                               qvRecordChangeList&, bool, tyZoneModInfo&, bool&, bool) {
    throw qvException(4645, "Zone increment not supported for zone \"$z\".", 'z', inZone.displayName());
}

void tyGenericServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                                         bool inReplaceZone, tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                         std::vector<tyFailedRecordChange>& ioFailures) {
    Request theRequest("UpdateZone");
    theRequest.zone(inZone.view(), inZone.name());
    theRequest.value("replaceZone", inReplaceZone ? "1" : "0");
    theRequest.startArray("dnsRecordChanges");
    qvXMLTinyWriter& theWriter = theRequest.params();
    std::uint32_t thePosition = 0;
    for (const qvRecordChangeList::Entry& theEntry : inChanges) {
        const std::uint32_t theIndex =
            theEntry.changeIndex >= 0 ? static_cast<std::uint32_t>(theEntry.changeIndex) : thePosition;
        ++thePosition;
        const char* theKind = nullptr;
        switch (theEntry.type) {
        case qvRecordChangeList::type_ignore: continue;
        case qvRecordChangeList::type_create: theKind = "AddDNSRecord"; break;
        case qvRecordChangeList::type_delete: theKind = "RemoveDNSRecord"; break;
        case qvRecordChangeList::type_modify:
        case qvRecordChangeList::type_delete_and_add: theKind = "ModifyDNSRecord"; break;
        default: unsupported(); continue;
        }
        theWriter.startElement("item");
        theWriter.startElement("type");
        theWriter.writeText(theKind, false);
        theWriter.endElement();
        theWriter.startElement("changeIndex");
        theWriter.writeText(std::to_string(theIndex).c_str(), false);
        theWriter.endElement();
        writeRecordElement(theWriter, "dnsRecordBefore", &theEntry.before);
        writeRecordElement(theWriter, "dnsRecordAfter", &theEntry.after);
        theWriter.endElement();
    }
    theWriter.endElement();
    TiXmlDocument theReply;
    theRequest.run(theReply);
    const TiXmlElement* theResult = result(theReply);
    if (theResult == nullptr) return;
    outModInfo = tyZoneModInfo();
    outModInfo.itsSerial = text(theResult, "serial", "");
    for (const TiXmlElement* theItem : items(theResult, "failedUpdates")) {
        tyFailedRecordChange theFailure;
        theFailure.itsChangeIndex = static_cast<std::uint32_t>(number(theItem, "changeIndex", 0));
        theFailure.itsErrorCode = static_cast<std::uint16_t>(number(theItem, "errorValue", 0));
        theFailure.itsErrorText = text(theItem, "errorMessage", "Unknown error");
        logPrintf(0, "error while updating zone \"%s\". [%i] %s.", inZone.displayName(),
                  static_cast<int>(theFailure.itsErrorCode), theFailure.itsErrorText);
        ioFailures.push_back(std::move(theFailure));
    }
    outReloadFailed = !ioFailures.empty();
}

void tyGenericServerDelegate::deleteZone(const qvZoneIdentifier& inZone) {
    Request theRequest("DeleteZone");
    theRequest.zone(inZone.view(), inZone.name());
    TiXmlDocument theReply;
    theRequest.run(theReply);
}
