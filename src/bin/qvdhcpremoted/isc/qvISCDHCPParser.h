#pragma once
// Reads dhcpd.conf and every file it includes into a tree of qvISCNode that keeps every
// statement, comment and include, and fills an index by token code for the codes asked for.

#include "isc/qvISCNode.h"
#include "parser/qvISCParser.h"

#include <set>
#include <utility>
#include <vector>

class qvISCDHCPParser : public qvISCParser {
public:
    qvISCDHCPParser();
    explicit qvISCDHCPParser(const std::string& inFileName);
    ~qvISCDHCPParser() override;

    // Reads the file whole and lexes that text, so that what it records of the file is what was
    // parsed; false when it cannot be read.
    bool setInputFile(const std::string& inFileName) override;
    // What the input file was as read; "no file" for an input that is no file.
    const qvFileIdentity& inputIdentity() const { return itsInputIdentity; }

    // Reads the whole input into the empty tree; true when the input was read to its end.
    bool parse(qvISCTree& ioTree, const std::set<std::int32_t>& inIndexCodes, qvISCNodeIndex& ioIndex);

private:
    using Comments = std::vector<std::pair<std::string, std::uint32_t>>;

    bool parseFile(const qvISCPosition& inParent);
    void parseStatement(const qvISCPosition& inParent);
    void parseOrdinary(std::int32_t inCode, const qvISCPosition& inParent);
    void parseRaw(const qvISCPosition& inParent);
    void parseInclude(const qvISCPosition& inParent);
    void parseOnBlock(const qvISCPosition& inOnNode, const Comments& inComments);
    qvISCPosition append(const qvISCPosition& inParent, qvISCNode&& inNode);
    void appendComments(const qvISCPosition& inParent, const Comments& inComments);
    std::uint16_t distance(std::uint32_t inLine) const;

    qvISCTree* itsTree = nullptr;
    const std::set<std::int32_t>* itsIndexCodes = nullptr;
    qvISCNodeIndex* itsIndex = nullptr;
    qvFileIdentity itsInputIdentity;
};
