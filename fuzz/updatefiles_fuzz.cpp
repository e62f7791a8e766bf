// The updater's files from outside: the first byte chooses the reader, the rest is its input.
//  0  the package record file (qvUpdateInfo.xml). The updater writes it back from what it read,
//     so a second write and read must give the same records and the same bytes.
//  1  the update signing key as hexadecimal DER.
//  2  a package and its signature, checked against a key of the fuzzer's own: the first line is
//     the signature's hexadecimal text, the rest the package file.
//  3  the file records of a ConfigRestore request: every name that passes the check must be one
//     file directly in the restore folder.

#include "qvFuzzFiles.h"

#include "commands/uaNetResponseBackup.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetReader.h"
#include "settings/orvoFileRecord.h"
#include "uaPackageSignature.h"
#include "uaUpdateRecord.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

bool sameRecords(const uaUpdateMap& inFirst, const uaUpdateMap& inSecond) {
    if (inFirst.size() != inSecond.size()) return false;
    for (auto a = inFirst.begin(), b = inSecond.begin(); a != inFirst.end(); ++a, ++b) {
        const UpdateRecord& x = a->second;
        const UpdateRecord& y = b->second;
        // The map's keys compare without letter case: the key may keep the case of an earlier
        // element the later one replaced.
        if (!qvStringUtils::equalStringNoCase(a->first, b->first) || x.updateType != y.updateType || x.originalFileName != y.originalFileName ||
            x.additionalArgs != y.additionalArgs || x.signature != y.signature || x.fileSize != y.fileSize ||
            x.updateStatus != y.updateStatus || x.tmpFileName != y.tmpFileName || x.tmpDirName != y.tmpDirName)
            return false;
    }
    return true;
}

void readRecordFile(const std::string& inText) {
    uaUpdateMap theRead;
    if (!uaUpdateFile::fromXML(inText, theRead)) return;
    const std::string theWritten = uaUpdateFile::toXML(theRead);
    uaUpdateMap theAgain;
    if (!uaUpdateFile::fromXML(theWritten, theAgain)) fuzzFailure("the written record file is refused:\n" + theWritten);
    if (!sameRecords(theRead, theAgain))
        fuzzFailure("the written record file reads back as other records:\n" + theWritten + "----\n" +
                    uaUpdateFile::toXML(theAgain));
    if (uaUpdateFile::toXML(theAgain) != theWritten) fuzzFailure("the records read back write another file");
}

// A key of the fuzzer's own: the signatures it meets are never good, but every one is read.
const uaSigningKey& fuzzKey() {
    static const uaSigningKey theKey = [] {
        EVP_PKEY* thePair = EVP_RSA_gen(1024);
        if (!thePair) fuzzFailure("no key");
        unsigned char* theDer = nullptr;
        const int theLength = i2d_PUBKEY(thePair, &theDer);
        if (theLength <= 0) fuzzFailure("no key");
        static const char kDigits[] = "0123456789abcdef";
        std::string theHex;
        for (int i = 0; i < theLength; ++i) {
            theHex += kDigits[theDer[i] >> 4];
            theHex += kDigits[theDer[i] & 0x0F];
        }
        OPENSSL_free(theDer);
        EVP_PKEY_free(thePair);
        return uaSigningKey::fromHex(theHex);
    }();
    return theKey;
}

void checkSignature(const std::string& inText) {
    const std::size_t theEnd = inText.find('\n');
    const std::string theSignature = inText.substr(0, theEnd);
    const std::string thePackage = theEnd == std::string::npos ? std::string() : inText.substr(theEnd + 1);
    const qvFuzzDirectory& theDirectory = qvFuzzDirectory::instance();
    theDirectory.write("package.tgz", thePackage);
    if (verifyPackageSignature(&fuzzKey(), theDirectory.file("package.tgz"), theSignature))
        fuzzFailure("a signature the key never made passed");
}

void readRestoreRecords(const std::string& inPayload) {
    qvNetReader theReader(inPayload.data(), static_cast<std::uint32_t>(inPayload.size()));
    std::vector<orvoFileRecordView> theRecords;
    try {
        for (std::uint32_t n = theReader.readCount(kSmallestFileRecord); n > 0; --n) {
            orvoFileRecordView theRecord;
            theReader >> theRecord;
            theRecords.push_back(std::move(theRecord));
        }
    } catch (const std::exception&) {
        return;
    }
    const std::string theFolder = "/var/qvsuite/updater/appliance-backup";
    for (const orvoFileRecordView& theRecord : theRecords) {
        if (!isPlainFileName(theRecord.itsName)) continue;
        const std::string thePath = qvStream::joinPath(theFolder, theRecord.itsName);
        if (thePath.compare(0, theFolder.size() + 1, theFolder + "/") != 0 ||
            thePath.find('/', theFolder.size() + 1) != std::string::npos || thePath.size() == theFolder.size() + 1)
            fuzzFailure("the restore name \"" + theRecord.itsName + "\" passed and leads to " + thePath);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize == 0 || inSize > kMaxInput) return 0;
    const std::string theText(reinterpret_cast<const char*>(inData) + 1, inSize - 1);
    switch (inData[0] % 4) {
        case 0:
            readRecordFile(theText);
            break;
        case 1:
            try {
                uaSigningKey::fromHex(theText);
            } catch (const std::exception&) {
            }
            break;
        case 2:
            checkSignature(theText);
            break;
        default:
            readRestoreRecords(theText);
            break;
    }
    return 0;
}
