#pragma once
// Writes a dhcpd.conf tree back as text: the root's statements into the file the writer is on,
// each include's statements into that include's own file. The layout recorded by the parser
// (line distances, statement or block form) comes back; indentation is one TAB per level.

#include "isc/qvISCFileReplace.h"
#include "isc/qvISCNode.h"
#include "qvWriter.h"

#include <memory>

class qvISCDHCPWriter : public qvWriter {
public:
    qvISCDHCPWriter();
    explicit qvISCDHCPWriter(std::ostream* inStream);
    explicit qvISCDHCPWriter(const std::string& inFileName);
    ~qvISCDHCPWriter() override;

    // Writes into a new file beside the path; commit renames it over the file.
    bool openReplacing(const std::string& inPath);
    // False when the new file could not be written, fsynced or renamed.
    bool commit();

    void write(const qvISCTree& inTree);
    // Writes the tree's files into new files of the set, each held to its include node's identity:
    // the root's file, then each included file in document order. Nothing is in place before the
    // set's commit.
    void write(const qvISCTree& inTree, qvISCFileSet& ioFiles);
    void writeChildren(const qvISCPosition& inNode, std::int16_t inDepth, bool inOnBlock);
    void writeNode(const qvISCPosition& inNode, std::int16_t inDepth, bool inOnBlock);
    void writeStatement(const qvISCPosition& inNode, std::int16_t inDepth);

    // Off while the content of an "on" block is rendered: only the include statement is wanted.
    void setWriteIncludedFiles(bool inWrite) { itsWriteIncludedFiles = inWrite; }

private:
    void writeValue(const std::string& inText, std::int16_t inDepth);
    void writeLeadingBreaks(std::uint16_t inLines, std::int16_t inDepth);
    void writeIncludedFile(const qvISCPosition& inInclude);

    std::unique_ptr<qvISCReplacement> itsReplacement;
    qvISCFileSet* itsFiles = nullptr;
    bool itsWriteIncludedFiles = true;
};
