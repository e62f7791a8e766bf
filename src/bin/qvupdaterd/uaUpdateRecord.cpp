#include "uaUpdateRecord.h"

#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvXMLParse.h"
#include "foundation/qvXMLUtil.h"
#include "foundation/qvXMLWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fmt/format.h>
#include <tinyxml.h>

namespace {

std::uint32_t storedStatus(std::uint32_t inStatus) {
    if (inStatus == kStatusUploading) return kStatusNone;
    if (inStatus == kStatusInstalling) return kStatusInstalled;
    return inStatus;
}

// TinyXML reads a text with its blanks condensed: leading and trailing ones go, a run becomes one.
// A text that would lose blanks is written as character data, which it reads as it is ("]]>"
// split across two sections); the reader joins the pieces.
void writeField(qvXMLTinyWriter& ioWriter, const char* inName, const std::string& inValue) {
    ioWriter.startElement(inName);
    const bool theCondensed = !inValue.empty() && (inValue.front() == ' ' || inValue.back() == ' ' ||
                                                   inValue.find("  ") != std::string::npos);
    if (!theCondensed) {
        ioWriter.writeText(inValue.c_str(), false);
    } else {
        std::size_t theStart = 0;
        for (std::size_t theEnd; (theEnd = inValue.find("]]>", theStart)) != std::string::npos; theStart = theEnd + 2)
            ioWriter.writeText(inValue.substr(theStart, theEnd + 2 - theStart).c_str(), true);
        ioWriter.writeText(inValue.substr(theStart).c_str(), true);
    }
    ioWriter.endElement();
}

// An element without text, or with a NUL in it, is a missing value. No length bound: the file is the updater's own,
// written by root into a private directory.
bool readText(const TiXmlElement* inParent, const char* inName, std::string& outText) {
    const TiXmlElement* theElement = inParent->FirstChildElement(inName);
    if (!theElement) return false;
    bool theFound = false;
    outText.clear();
    for (const TiXmlNode* theNode = theElement->FirstChild(); theNode; theNode = theNode->NextSibling()) {
        if (const TiXmlText* theText = theNode->ToText()) {
            outText += theText->ValueStr();
            theFound = true;
        }
    }
    // A character reference to NUL ("&#0;") cannot be written back: no path or argument holds one.
    if (outText.find('\0') != std::string::npos) {
        outText.clear();
        return false;
    }
    return theFound;
}

bool readNumber(const TiXmlElement* inParent, const char* inName, std::uint32_t& outValue) {
    std::string theText;
    return readText(inParent, inName, theText) && qvStringUtils::strToUInt32(theText, outValue);
}

}  // namespace

namespace uaUpdateFile {

std::string toXML(const uaUpdateMap& inUpdates) {
    TiXmlDocument theDocument;
    qvXMLTinyWriter theWriter(&theDocument);
    theWriter.writeDeclaration("1.0", "utf-8", nullptr);
    theWriter.startElement("updates");
    for (const auto& [theKey, theRecord] : inUpdates) {
        theWriter.startElement("update");
        writeField(theWriter, "updateType", std::to_string(theRecord.updateType));
        writeField(theWriter, "originalFileName", theRecord.originalFileName);
        writeField(theWriter, "additionalArgs", theRecord.additionalArgs);
        writeField(theWriter, "signature", theRecord.signature);
        writeField(theWriter, "fileSize", std::to_string(theRecord.fileSize));
        writeField(theWriter, "updateStatus", std::to_string(storedStatus(theRecord.updateStatus)));
        writeField(theWriter, "tmpFileName", theRecord.tmpFileName);
        writeField(theWriter, "tmpDirName", theRecord.tmpDirName);
        theWriter.endElement();
    }
    theWriter.endElement();
    TiXmlPrinter thePrinter;
    theDocument.Accept(&thePrinter);
    return thePrinter.CStr();
}

bool fromXML(const std::string& inText, uaUpdateMap& ioUpdates) {
    // Byte by byte, whatever the declaration says: the texts are the central server's bytes, which
    // need not be UTF-8, and a lead byte read as UTF-8 would swallow the markup behind it.
    TiXmlDocument theDocument;
    if (!qvXMLUtil::parseDocument(inText, theDocument, TIXML_ENCODING_LEGACY)) return false;
    const TiXmlElement* theRoot = theDocument.FirstChildElement("updates");
    if (!theRoot) return false;
    for (const TiXmlElement* theElement = theRoot->FirstChildElement(); theElement;
         theElement = theElement->NextSiblingElement()) {
        UpdateRecord theRecord;
        if (!readNumber(theElement, "updateType", theRecord.updateType) ||
            !readText(theElement, "originalFileName", theRecord.originalFileName) ||
            !readText(theElement, "signature", theRecord.signature) ||
            !readNumber(theElement, "fileSize", theRecord.fileSize) ||
            !readNumber(theElement, "updateStatus", theRecord.updateStatus))
            continue;
        readText(theElement, "additionalArgs", theRecord.additionalArgs);
        readText(theElement, "tmpFileName", theRecord.tmpFileName);
        readText(theElement, "tmpDirName", theRecord.tmpDirName);
        if (theRecord.updateStatus == kStatusUploading || theRecord.updateStatus == kStatusInstalling)
            theRecord.updateStatus = kStatusNone;
        ioUpdates[theRecord.signature] = theRecord;
    }
    return true;
}

bool save(const std::string& inPath, const uaUpdateMap& inUpdates) {
    if (inUpdates.empty()) return true;
    // Through a link the file it leads to is replaced, and the link stays.
    if (const int theError = qvStream::writeFileReplacing(inPath, toXML(inUpdates), 0600)) {
        logText(1, fmt::format("Unable to write {}: {}", inPath, std::strerror(theError)));
        return false;
    }
    return true;
}

bool clear(const std::string& inPath) {
    struct stat theStatus {};
    if (::lstat(inPath.c_str(), &theStatus) != 0) return errno == ENOENT;
    if (!S_ISLNK(theStatus.st_mode)) return ::unlink(inPath.c_str()) == 0;
    // Removing the link would leave the records in the file it leads to, for whoever reads that,
    // and the next save would put a file of its own where the link was.
    return qvStream::writeFileReplacing(inPath, toXML({}), 0600) == 0;
}

bool load(const std::string& inPath, uaUpdateMap& ioUpdates) {
    std::string theText;
    if (!qvStream::readFile(inPath, theText, true)) return false;
    return fromXML(theText, ioUpdates);
}

std::string setAside(const std::string& inPath) {
    // Through a link the file it leads to is set aside, beside itself, and the link stays with no
    // records in it.
    std::string theFile;
    if (qvStream::resolveReplacementTarget(inPath, theFile) != 0) theFile = inPath;
    char theStamp[32] = {};
    const std::time_t theNow = std::time(nullptr);
    std::tm theTime {};
    ::gmtime_r(&theNow, &theTime);
    std::strftime(theStamp, sizeof theStamp, "%Y%m%dT%H%M%SZ", &theTime);
    const std::string theBase = theFile + ".unreadable-" + theStamp;
    // A name that is taken (an earlier file set aside within the same second) is never replaced.
    for (int theTry = 1; theTry <= 100; ++theTry) {
        const std::string theName = theTry == 1 ? theBase : theBase + "-" + std::to_string(theTry);
        if (::link(theFile.c_str(), theName.c_str()) == 0) {
            if (theFile == inPath) ::unlink(inPath.c_str());
            else clear(inPath);
            return theName;
        }
        if (errno != EEXIST) break;
    }
    return std::string();
}

bool isTrustedFile(const std::string& inPath) {
    struct stat theStat {};
    if (::lstat(inPath.c_str(), &theStat) != 0) return false;
    return S_ISREG(theStat.st_mode) && theStat.st_uid == 0 && (theStat.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace uaUpdateFile
