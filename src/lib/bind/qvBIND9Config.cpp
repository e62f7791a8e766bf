#include "bind/qvBIND9Config.h"

#include "bind/qvBIND9Parser.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvNamedConfKeywords.h"

#include <filesystem>
#include <list>
#include <tuple>

using namespace namedconf;

namespace {

constexpr std::size_t kReservedFiles = 20;

bool sameExistingFile(const std::string& inFirst, const std::string& inSecond) {
    std::error_code theError;
    const bool theSame = std::filesystem::equivalent(inFirst, inSecond, theError);
    return !theError && theSame;
}

bool isLater(const qvDate& inDate, const qvTime& inTime, const qvDate& inThanDate, const qvTime& inThanTime) {
    if (inDate.getDayNumber() != inThanDate.getDayNumber()) return inDate.getDayNumber() > inThanDate.getDayNumber();
    return inTime.toMilliseconds() > inThanTime.toMilliseconds();
}

bool sameMoment(const qvDate& inDate, const qvTime& inTime, const qvDate& inOtherDate, const qvTime& inOtherTime) {
    return inDate.getDayNumber() == inOtherDate.getDayNumber() && inTime.toMilliseconds() == inOtherTime.toMilliseconds();
}

// The directory as a prefix of the path, only where a path component ends.
bool hasDirectoryPrefix(const std::string& inPath, const std::string& inDirectory) {
    if (inDirectory.empty() || !qvStringUtils::startsWithNoCase(inPath, inDirectory)) return false;
    return inPath.size() == inDirectory.size() || inDirectory.back() == '/' || inPath[inDirectory.size()] == '/';
}

}  // namespace

// ---- Statement cursor -------------------------------------------------------------------------

qvBIND9Config::ChildIterator::ChildIterator(const qvBIND9Config& inModel, const iterator& inStatement)
    : itsModel(&inModel), _current(inStatement.tree().firstChild(inStatement)) {
    normalize();
}

qvBIND9Config::ChildIterator::ChildIterator(const qvBIND9Config& inModel, std::int32_t inFileRef)
    : itsModel(&inModel) {
    if (inFileRef >= 0) {
        QV_ASSERT_AS(inFileRef >= 0 && static_cast<std::size_t>(inFileRef) < inModel.files.size(),
                     "fileRef >= 0 && static_cast<std::size_t>(fileRef) < files.size()");
        if (static_cast<std::size_t>(inFileRef) < inModel.files.size()) {
            const iterator theRoot = inModel.getFileRoot(inFileRef);
            if (theRoot.valid()) _current = theRoot.tree().firstChild(theRoot);
        }
    }
    normalize();
}

void qvBIND9Config::ChildIterator::next() {
    if (_current.valid()) _current = _current.tree().nextSibling(_current);
    normalize();
}

BINDNode& qvBIND9Config::ChildIterator::operator*() const {
    QV_ASSERT_AS(_current.valid(), "_current.valid()");
    return *_current;
}

void qvBIND9Config::ChildIterator::normalize() {
    for (;;) {
        while (!_current.valid() && !itsIncludes.empty()) {
            const iterator theInclude = itsIncludes.back();
            itsIncludes.pop_back();
            _current = theInclude.tree().nextSibling(theInclude);
        }
        if (!_current.valid() || _current->type != BINDNode::tokenInclude) return;
        itsIncludes.push_back(_current);
        const std::int32_t theFile = _current->fileRef;
        // The parser refuses include cycles; a stack deeper than the file list can only be one.
        if (theFile >= 0 && static_cast<std::size_t>(theFile) < itsModel->files.size() &&
            itsIncludes.size() <= itsModel->files.size()) {
            const iterator theRoot = itsModel->getFileRoot(theFile);
            _current = theRoot.valid() ? theRoot.tree().firstChild(theRoot) : iterator();
        } else {
            _current = iterator();
        }
    }
}

// ---- Life cycle -------------------------------------------------------------------------------

qvBIND9Config::qvBIND9Config(qvMemMutex& inMutex, const std::string& inServerName, const std::string& inConfigFileName)
    : serverName(inServerName),
      configFileName(inConfigFileName),
      indexedTypes{BINDNode::tokenRoot, kCodeAcl, kCodeControls, BINDNode::tokenInclude, kCodeKey, kCodeLogging,
                   kCodeOptions, kCodeView, kCodeZone},
      mutex(inMutex) {}

void qvBIND9Config::clear() {
    files.clear();
    statements.clear();
    views.clear();
    acls.clear();
    viewIncludes.clear();
    sharedIncludes.clear();
    zones.clear();
    responsePolicyEntries.clear();
    keys.clear();
    updateKeys.clear();
    zonesInSharedInclude = false;
    patchApplied = false;
    generatedFileIndex = -1;
}

bool qvBIND9Config::parse(bool inForce) {
    if (!inForce && !files.empty() && !filesChangedOnDisk()) {
        settleIdentities();
        return false;
    }
    if (!inForce && hasPendingChanges()) throw qvException(1793, "Unable to parse since config has been modified.");
    clear();
    try {
        qvBIND9Parser theParser;
        theParser.parse(*this);
    } catch (...) {
        clear();
        throw;
    }
    generatedFileIndex = -1;
    detectGeneratedConfiguration();
    indexStatements();
    indexAcls();
    indexZones();
    return true;
}

bool qvBIND9Config::parseIfDirty() { return patchApplied ? parse(true) : false; }

bool qvBIND9Config::hasPendingChanges() const {
    for (const FileEntry& theFile : files)
        if (theFile.patcher.hasPatches()) return true;
    return false;
}

std::pair<qvDate, qvTime> qvBIND9Config::getLastModification() const {
    std::pair<qvDate, qvTime> theLatest;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry& theFile = files[i];
        if (i == 0 || isLater(theFile.modificationDate, theFile.modificationTime, theLatest.first, theLatest.second))
            theLatest = {theFile.modificationDate, theFile.modificationTime};
    }
    return theLatest;
}

bool qvBIND9Config::filesChangedOnDisk() const {
    for (const FileEntry& theFile : files)
        if (!theFile.identity.matches(theFile.name)) return true;
    return false;
}

void qvBIND9Config::settleIdentities() {
    // A file read (or written) just before its times were taken is compared by content as well,
    // as is one whose status change time alone moved (a chmod). Once that content has been found
    // unchanged and its times lie far enough back, every later write shows in the status alone;
    // the digest stays for the next chmod.
    for (FileEntry& theFile : files) {
        if (!theFile.identity.keepsDigest()) continue;
        qvFileIdentity theSettled = theFile.identity;
        if (!theSettled.matchesSettling(theFile.name)) continue;
        if (theFile.patcher.identity() && *theFile.patcher.identity() == theFile.identity)
            theFile.patcher.setIdentity(theSettled);
        theFile.identity = theSettled;
    }
}

bool qvBIND9Config::commitChanges() {
    for (FileEntry& theFile : files) {
        if (theFile.patcher.apply()) {
            patchApplied = true;
            theFile.identity = *theFile.patcher.identity();
            std::tie(theFile.modificationDate, theFile.modificationTime) = modificationOf(theFile.identity);
        }
    }
    return patchApplied;
}

bool qvBIND9Config::revertChanges() {
    if (files.empty()) {
        patchApplied = false;
        return false;
    }
    bool theResult = hasPendingChanges();
    std::list<std::string> theErrors;
    for (FileEntry& theFile : files) {
        try {
            if (theFile.patcher.revert()) theResult = true;
        } catch (const std::exception& theError) {
            theErrors.emplace_back(theError.what());
        }
    }
    patchApplied = false;
    if (theResult || !theErrors.empty()) parse(true);
    if (!theErrors.empty())
        throw qv::ex::patcher::Exception(8193, "Failed to revert changes due to error(s): $s", 's',
                                         qvStringUtils::strListToStr(theErrors, '\n'));
    return theResult;
}

// ---- Files and paths --------------------------------------------------------------------------

void qvBIND9Config::setRootDirectory(const std::string& inPath) { rootDirectory = qvStream::removeTrailingSlash(inPath); }

void qvBIND9Config::setWorkingDirectory(const std::string& inPath) {
    workingDirectory = qvStream::removeTrailingSlash(inPath);
}

std::string qvBIND9Config::fullPath(const std::string& inName) const {
    if (!inName.empty() && inName.front() == '/') {
        if (!rootDirectory.empty())
            QV_ASSERT_AS(!qvStringUtils::startsWith(inName, rootDirectory), "!qvStringUtils::startsWith(fname, rootDirectory)");
        return rootDirectory.empty() ? inName : qvStream::addRootDirectory(rootDirectory, inName);
    }
    QV_ASSERT(rootDirectory.empty() || workingDirectory.empty() || qvStringUtils::startsWith(workingDirectory, rootDirectory));
    return qvStream::joinPath(workingDirectory, inName);
}

std::string qvBIND9Config::toConfigPath(const std::string& inPath) const {
    // Only a whole directory name counts: /etc/bind is no prefix of /etc/bindx/file.
    if (hasDirectoryPrefix(inPath, workingDirectory)) {
        std::size_t theCut = workingDirectory.size();
        if (workingDirectory.back() != '/') ++theCut;
        return theCut >= inPath.size() ? std::string() : inPath.substr(theCut);
    }
    if (!rootDirectory.empty() && qvStringUtils::startsWithNoCase(inPath, rootDirectory))
        return qvStream::removeRootDirectory(rootDirectory, inPath);
    return inPath;
}

std::int32_t qvBIND9Config::findFileReference(const std::string& inName) const {
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].name == inName) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t qvBIND9Config::addFile(const std::string& inName, const qvFileIdentity& inIdentity) {
    QV_ASSERT(findFileReference(inName) < 0);
    FileEntry& theEntry = files.emplace_back();
    theEntry.name = inName;
    theEntry.identity = inIdentity;
    std::tie(theEntry.modificationDate, theEntry.modificationTime) = modificationOf(inIdentity);
    theEntry.patcher = qvPatcher(inName, inIdentity);
    return static_cast<std::int32_t>(files.size() - 1);
}

qvBIND9Config::iterator qvBIND9Config::getFileRoot(std::int32_t inFileRef) const {
    QV_ASSERT_AS(inFileRef >= 0 && static_cast<std::size_t>(inFileRef) < files.size(),
                 "fileRef >= 0 && static_cast<std::size_t>(fileRef) < files.size()");
    if (inFileRef < 0 || static_cast<std::size_t>(inFileRef) >= files.size()) return iterator();
    return files[static_cast<std::size_t>(inFileRef)].tree.root();
}

qvBIND9Config::iterator qvBIND9Config::getFileRoot(const qvBIND9Config* inModel, std::int32_t inFileRef) {
    if (!inModel || inFileRef < 0) return iterator();
    return inModel->getFileRoot(inFileRef);
}

void qvBIND9Config::setFileContent(const std::string& inPath, const qvDate& inDate, const qvTime& inTime,
                                   const std::string& inText, const qvFileIdentity* inAsChecked) {
    const qvPatcher::Patch theWholeFile{0, BINDNode::kEndOfFile, inText};
    for (FileEntry& theFile : files) {
        if (!sameExistingFile(theFile.name, inPath)) continue;
        if ((!inDate.isEmpty() || !inTime.isEmpty()) &&
            !sameMoment(inDate, inTime, theFile.modificationDate, theFile.modificationTime))
            throw qv::ex::patcher::FileModified(theFile.name);
        // The whole text goes in place only over the file the caller checked.
        if (inAsChecked) theFile.patcher.setIdentity(*inAsChecked);
        theFile.patcher.addPatch(theWholeFile);
        return;
    }
    QV_ASSERT_AS(qvStream::fileNameQualified(inPath), "qvStream::fileNameQualified(fname)");
    // A file new to the configuration must really lie below the working directory: ".." and
    // links are resolved first, else a name like "../../etc/passwd" would replace any file.
    std::error_code theError;
    const std::filesystem::path theCanonical = std::filesystem::canonical(inPath, theError);
    bool theInside = false;
    if (!theError && !workingDirectory.empty() && std::filesystem::is_regular_file(theCanonical, theError) && !theError) {
        const std::filesystem::path theDirectory = std::filesystem::canonical(workingDirectory, theError);
        if (!theError) {
            const std::string theDirectoryText = theDirectory.string();
            const std::string theFileText = theCanonical.string();
            theInside = theFileText.size() > theDirectoryText.size() + 1 &&
                        theFileText.compare(0, theDirectoryText.size(), theDirectoryText) == 0 &&
                        (theDirectoryText.back() == '/' || theFileText[theDirectoryText.size()] == '/');
        }
    }
    if (!theInside || qvStream::fileNameQualified(toConfigPath(inPath)))
        throw qv::ex::patcher::Exception(1538, "Error opening file \"$f\".", 'f', inPath);
    // The file is held to what it is now, and to the time the caller saw when one is given.
    std::string theText;
    qvFileIdentity theIdentity;
    if (!qvStream::readFileAsRead(theCanonical.string(), theText, theIdentity))
        throw qv::ex::patcher::Exception(1538, "Error opening file \"$f\".", 'f', inPath);
    const auto [theDate, theTime] = modificationOf(theIdentity);
    if (((!inDate.isEmpty() || !inTime.isEmpty()) && !sameMoment(inDate, inTime, theDate, theTime)) ||
        (inAsChecked && !inAsChecked->sameStatus(theIdentity)))
        throw qv::ex::patcher::FileModified(theCanonical.string());
    const std::int32_t theNumber = addFile(theCanonical.string(), theIdentity);
    files[static_cast<std::size_t>(theNumber)].patcher.addPatch(theWholeFile);
}

bool qvBIND9Config::addInclude(const std::string& inPath) {
    for (const FileEntry& theFile : files)
        if (sameExistingFile(theFile.name, inPath)) return false;
    std::size_t theTarget = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& theName = files[i].name;
        if (theName.size() >= 10 && theName.compare(theName.size() - 10, 10, "user_after") == 0) {
            theTarget = i;
            break;
        }
    }
    const iterator theRoot = files.empty() ? iterator() : getFileRoot(static_cast<std::int32_t>(theTarget));
    const iterator theInclude = theRoot.valid()
                                    ? appendChild(theRoot, "include", "", qvStringUtils::quoteString(toConfigPath(inPath)))
                                    : iterator();
    if (!theInclude.valid()) throw qvException(1793, "Failed to add Wardex include statement to config.");
    return true;
}

void qvBIND9Config::detectGeneratedConfiguration() {
    if (files.empty() || workingDirectory.empty()) return;
    const std::filesystem::path theGenerated = std::filesystem::path(workingDirectory) / "conf" / "zones";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::filesystem::path(files[i].name) != theGenerated) continue;
        const std::string theMain = files[0].patcher.readRange(0, -1);
        if (qvStringUtils::containsNoCase(theMain, "// This file was generated by ") ||
            qvStringUtils::containsNoCase(theMain, "generated by Velmora"))
            generatedFileIndex = static_cast<std::int32_t>(i);
        return;
    }
}

// ---- Indexes ----------------------------------------------------------------------------------

void qvBIND9Config::indexStatements() {
    statements.clear();
    views.clear();
    for (FileEntry& theFile : files)
        for (iterator theNode = theFile.tree.root(); theNode.valid(); theNode = theNode.nextInOrder()) {
            if (!indexedTypes.count(theNode->type)) continue;
            statements.emplace(theNode->type, theNode);
            if (theNode->type == kCodeView) views.emplace(qvStringUtils::unquoteString(theNode->name), theNode);
        }
}

void qvBIND9Config::indexAcls() {
    acls.clear();
    const auto theRange = statements.equal_range(kCodeAcl);
    for (auto theEntry = theRange.first; theEntry != theRange.second; ++theEntry)
        acls.emplace(qvStringUtils::unquoteString(theEntry->second->name), theEntry->second);
}

void qvBIND9Config::indexSubtree(const iterator& inNode) {
    const BINDTree::Node* theEnd = BINDTree::lastDescendant(inNode.node())->itsNext;
    for (iterator theNode = inNode; theNode.valid() && theNode.rawNode() != theEnd; theNode = theNode.nextInOrder())
        if (indexedTypes.count(theNode->type)) statements.emplace(theNode->type, theNode);
}

void qvBIND9Config::dropFromIndexes(const iterator& inNode) {
    // The indexes may not keep positions of erased nodes: a later look-up would read freed memory.
    const BINDTree::Node* theEnd = BINDTree::lastDescendant(inNode.node())->itsNext;
    for (iterator theNode = inNode; theNode.valid() && theNode.rawNode() != theEnd; theNode = theNode.nextInOrder()) {
        if (!indexedTypes.count(theNode->type)) continue;
        const auto theRange = statements.equal_range(theNode->type);
        for (auto theEntry = theRange.first; theEntry != theRange.second; ++theEntry)
            if (theEntry->second == theNode) {
                statements.erase(theEntry);
                break;
            }
        auto& theNamed = theNode->type == kCodeView ? views : acls;
        if (theNode->type == kCodeView || theNode->type == kCodeAcl) {
            const auto theFound = theNamed.find(qvStringUtils::unquoteString(theNode->name));
            if (theFound != theNamed.end() && theFound->second == theNode) theNamed.erase(theFound);
        }
        if (theNode->type == kCodeZone)
            for (auto theZone = zones.begin(); theZone != zones.end();)
                theZone = theZone->second == theNode ? zones.erase(theZone) : std::next(theZone);
    }
}

qvBIND9Config::iterator qvBIND9Config::getStatement(std::int32_t inType) const {
    const auto theFound = statements.find(inType);
    return theFound == statements.end() ? iterator() : theFound->second;
}

std::size_t qvBIND9Config::countStatements(std::int32_t inType) const { return statements.count(inType); }

std::set<std::int32_t> qvBIND9Config::getIncludedFiles(const iterator& inStatement) const {
    std::set<std::int32_t> theFiles;
    const BINDTree::Node* theEnd = BINDTree::lastDescendant(inStatement.node())->itsNext;
    for (iterator theNode = inStatement; theNode.valid() && theNode.rawNode() != theEnd; theNode = theNode.nextInOrder())
        if (theNode->type == BINDNode::tokenInclude) theFiles.insert(theNode->fileRef);
    return theFiles;
}

std::set<std::string, qvStringUtils::LessNoCase> qvBIND9Config::getViewNames() const {
    std::set<std::string, qvStringUtils::LessNoCase> theNames;
    if (views.empty() || zonesInSharedInclude) theNames.insert(std::string());
    for (const auto& theView : views) theNames.insert(theView.first);
    return theNames;
}

std::string qvBIND9Config::getViewStatementText(const std::string& inView) const {
    const auto theFound = views.find(inView);
    return theFound == views.end() ? std::string() : getNodeText(theFound->second);
}

void qvBIND9Config::setViewStatementText(const std::string& inView, const std::string& inText) {
    const auto theFound = views.find(inView);
    if (theFound != views.end()) replaceNodeText(theFound->second, inText);
}
