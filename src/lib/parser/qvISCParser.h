#pragma once
// The base of the readers of dhcpd.conf and dhcpd.leases: the embedded lexer, the one keyword
// table of both formats, and the reader of the rest of a statement.

#include "parser/qvCustomParser.h"
#include "parser/qvISCLexer.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class qvISCParser : public qvCustomParser {
public:
    // Keyword codes. They run 1000 to 1067 without gaps; "log" and "default-lease-time" are out
    // of alphabetical order, and ";" keeps its character code.
    static constexpr std::int32_t tokenSEMICOLON = ';';
    static constexpr std::int32_t tokenADDRESS = 1000;
    static constexpr std::int32_t tokenALGORITHM = 1001;
    static constexpr std::int32_t tokenALLOW = 1002;
    static constexpr std::int32_t tokenAUTHORITATIVE = 1003;
    static constexpr std::int32_t tokenBINDING = 1004;
    static constexpr std::int32_t tokenCLASS = 1005;
    static constexpr std::int32_t tokenCLIENT_HOSTNAME = 1006;
    static constexpr std::int32_t tokenDDNS_DOMAINNAME = 1007;
    static constexpr std::int32_t tokenDDNS_HOSTNAME = 1008;
    static constexpr std::int32_t tokenDDNS_REV_DOMAINNAME = 1009;
    static constexpr std::int32_t tokenDDNS_TTL = 1010;
    static constexpr std::int32_t tokenDDNS_UPDATE_STYLE = 1011;
    static constexpr std::int32_t tokenDDNS_UPDATES = 1012;
    static constexpr std::int32_t tokenLOG = 1013;
    static constexpr std::int32_t tokenDEFAULT_LEASE_TIME = 1014;
    static constexpr std::int32_t tokenDENY = 1015;
    static constexpr std::int32_t tokenENDS = 1016;
    static constexpr std::int32_t tokenFAILOVER = 1017;
    static constexpr std::int32_t tokenFILENAME = 1018;
    static constexpr std::int32_t tokenFIXED_ADDRESS = 1019;
    static constexpr std::int32_t tokenFIXED_ADDRESS6 = 1020;
    static constexpr std::int32_t tokenGET_LEASE_HOSTNAMES = 1021;
    static constexpr std::int32_t tokenGROUP = 1022;
    static constexpr std::int32_t tokenHARDWARE = 1023;
    static constexpr std::int32_t tokenHOST = 1024;
    static constexpr std::int32_t tokenHOST_IDENTIFIER = 1025;
    static constexpr std::int32_t tokenIA_NA = 1026;
    static constexpr std::int32_t tokenIA_TA = 1027;
    static constexpr std::int32_t tokenIAADDR = 1028;
    static constexpr std::int32_t tokenIGNORE = 1029;
    static constexpr std::int32_t tokenINCLUDE = 1030;
    static constexpr std::int32_t tokenKEY = 1031;
    static constexpr std::int32_t tokenLEASE = 1032;
    static constexpr std::int32_t tokenLEASE_FILE_NAME = 1033;
    static constexpr std::int32_t tokenLOG_FACILITY = 1034;
    static constexpr std::int32_t tokenMAX_LEASE_TIME = 1035;
    static constexpr std::int32_t tokenMAX_RESPONSE_DELAY = 1036;
    static constexpr std::int32_t tokenMAX_UNACKED_UPDATES = 1037;
    static constexpr std::int32_t tokenMCLT = 1038;
    static constexpr std::int32_t tokenMIN_LEASE_TIME = 1039;
    static constexpr std::int32_t tokenNEXT_SERVER = 1040;
    static constexpr std::int32_t tokenNOT = 1041;
    static constexpr std::int32_t tokenNULL = 1042;
    static constexpr std::int32_t tokenOMAPI_KEY = 1043;
    static constexpr std::int32_t tokenOMAPI_PORT = 1044;
    static constexpr std::int32_t tokenON = 1045;
    static constexpr std::int32_t tokenONE_LEASE_PER_CLIENT = 1046;
    static constexpr std::int32_t tokenOPTION = 1047;
    static constexpr std::int32_t tokenPEER = 1048;
    static constexpr std::int32_t tokenPING_CHECK = 1049;
    static constexpr std::int32_t tokenPING_TIMEOUT = 1050;
    static constexpr std::int32_t tokenPOOL = 1051;
    static constexpr std::int32_t tokenPOOL6 = 1052;
    static constexpr std::int32_t tokenPORT = 1053;
    static constexpr std::int32_t tokenPRIMARY = 1054;
    static constexpr std::int32_t tokenRANGE = 1055;
    static constexpr std::int32_t tokenRANGE6 = 1056;
    static constexpr std::int32_t tokenSECONDARY = 1057;
    static constexpr std::int32_t tokenSECRET = 1058;
    static constexpr std::int32_t tokenSERVER_NAME = 1059;
    static constexpr std::int32_t tokenSET = 1060;
    static constexpr std::int32_t tokenSHARED_NETWORK = 1061;
    static constexpr std::int32_t tokenSPLIT = 1062;
    static constexpr std::int32_t tokenSTARTS = 1063;
    static constexpr std::int32_t tokenSUBCLASS = 1064;
    static constexpr std::int32_t tokenSUBNET = 1065;
    static constexpr std::int32_t tokenSUBNET6 = 1066;
    static constexpr std::int32_t tokenZONE = 1067;

    // Include statements deeper than this are refused: each level holds an open file.
    static constexpr std::size_t kMaxIncludeDepth = 64;

    qvISCParser();
    explicit qvISCParser(const std::string& inFileName);
    ~qvISCParser() override;

    // The code of a keyword, compared as a whole word without regard to ASCII case; 0 when the
    // table has no such keyword.
    static std::int32_t lookupKeyword(const char* inWord) noexcept;
    static std::int32_t lookupKeyword(const std::string& inWord) noexcept { return lookupKeyword(inWord.c_str()); }
    static bool checkIfLookupTableBroken() noexcept;
    static const qvKeywordEntry* keywordTable(std::size_t& outCount) noexcept;

    // The text is copied; the parser reads its own copy.
    void setInputText(const std::string& inText);
    void reset() override;

    // The rest of a statement: words joined by one blank, or by nothing around a comma. Returns
    // the code of the token that ended it (also the current token).
    std::int32_t readValue(std::string& outText);

protected:
    static constexpr qvErrorCode kParseError = 1795;
    static constexpr const char* kUnexpectedToken = "Error in file \"$f\" line $l. Unexpected token \"$t\".";
    static constexpr const char* kExpectedToken = "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .";

    // A file as the include chain knows it.
    using FileId = std::pair<dev_t, ino_t>;
    // The file an include statement names.
    struct IncludeTarget {
        // As written, quotes and all.
        std::string name;
        // With one pair of matching quotes taken off.
        std::string path;
        // Zero when stat fails on the path.
        FileId id;
    };

    // The input file as the first of the chain, unless an including parser handed its chain on.
    void startIncludeChain();
    // The rest of an include statement whose keyword is the current token, up to its ";", checked
    // against the chain: 1828 while includes are refused, 1812 past kMaxIncludeDepth or for a file
    // the chain holds already (it would include itself without end).
    IncludeTarget readInclude();
    // Makes the included file the input of the parser for it, which carries this one's chain on
    // and refuses includes as this one does; 1538 when it cannot be opened.
    void openInclude(qvISCParser& ioIncluded, const IncludeTarget& inTarget) const;

    // readValue that reads on past comments, handing each (text, line) to the list: a comment
    // in the middle of a list continued on the next line belongs to no word of the statement.
    std::int32_t readValue(std::string& outText, std::vector<std::pair<std::string, std::uint32_t>>* outComments);

    qvISCLexer itsLexer;
    std::unique_ptr<std::istringstream> itsTextInput;
    // The files open in the include chain, this parser's own last.
    std::vector<FileId> itsChain;
};
