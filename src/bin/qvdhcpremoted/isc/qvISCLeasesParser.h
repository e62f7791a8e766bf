#pragma once
// The token reader of dhcpd.leases, for the callers that need every lease as a record keyed by
// address or a pass of their own over each lease: it reads declaration by declaration and hands
// each accepted lease to a receiver. The lease lists take the faster scanner instead.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "foundation/qvIPv6.h"
#include "parser/qvISCParser.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class qvISCLeasesParserCommon : public qvISCParser {
public:
    // The receiver of the lease declarations that passed.
    class collector {
    public:
        virtual ~collector() = default;
        virtual void collect(const std::string& inAddress, const std::string& inHostName, const std::string& inHardware,
                             const std::string& inState, const std::string& inStarts, const std::string& inEnds) = 0;
    };

    qvISCLeasesParserCommon();
    ~qvISCLeasesParserCommon() override = 0;

    // Reads the file through a read-only mapping of it: no copy, and finding a line's position
    // costs no system call. False when it cannot be opened.
    bool setInputFile(const std::string& inFileName) override;

    // Reads the whole file; true at its end, false when a declaration was refused. A last
    // declaration that the file ends in (dhcpd is still appending it) is left out, not refused.
    virtual bool parse(collector* inCollector);

protected:
    // One top-level declaration whose first word is the current token; false refuses it.
    virtual bool parseDeclaration() = 0;
    // A parser of the same kind for an included file.
    virtual std::unique_ptr<qvISCLeasesParserCommon> makeIncludeParser() const = 0;

    void parseLease();
    void parseFailoverState();
    void parseInclude();
    // Skips an "on" statement, or the rest of a declaration, with every nested block.
    void skipStatement();
    // Reads the values of a statement whose keyword is the current token, up to its ";".
    // Comments between the values are passed over when inSkipComments.
    void readStatementValues(std::vector<std::string>& outValues, bool inSkipComments);
    // Logs once per file that declarations other than leases were passed over.
    void noteUnsupported();
    // Every token of the declarations is read here, so that a parse error knows whether the
    // lexer was in the middle of one.
    std::int32_t nextToken() override;
    // After a parse error: whether it met the end of the input, inside the declaration read.
    bool endedInside() const;

    struct MappedInput;
    std::unique_ptr<MappedInput> itsInput;
    collector* itsCollector = nullptr;
    bool itsUnsupportedLogged = false;
    bool itsReadingToken = false;
};

class qvISCLeasesParser4 : public qvISCLeasesParserCommon {
public:
    // Keeps every lease under its address in the caller's map; the last declaration wins.
    class collector4 : public collector {
    public:
        explicit collector4(std::map<qvIPv6, rkLease>* inMap) : itsMap(inMap) {}
        ~collector4() override = default;
        void collect(const std::string& inAddress, const std::string& inHostName, const std::string& inHardware,
                     const std::string& inState, const std::string& inStarts, const std::string& inEnds) override;

    private:
        std::map<qvIPv6, rkLease>* itsMap;
    };

    qvISCLeasesParser4();
    explicit qvISCLeasesParser4(const std::string& inFileName);
    ~qvISCLeasesParser4() override;

    bool collectLeases(std::map<qvIPv6, rkLease>& outLeases);

protected:
    bool parseDeclaration() override;
    std::unique_ptr<qvISCLeasesParserCommon> makeIncludeParser() const override;
};
