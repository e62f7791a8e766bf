#pragma once
// The named.conf reader: every file of a configuration into a tree of its own in the model, each
// statement with the byte offsets of its text. The grammar is shallow: only block and list
// statements get child nodes; any other statement keeps the rest of its text up to the ";".

#include "bind/qvBIND9Config.h"
#include "foundation/qvStreamLexer.h"
#include "parser/qvCustomParser.h"

#include <cstdint>
#include <string>

class qvBIND9Parser : public qvCustomParser {
public:
    // Blocks, lists and includes nested deeper than this are refused (1795): every level is a
    // level of recursion, and the central server writes these files too.
    static constexpr int kMaxNesting = 64;

    qvBIND9Parser();
    // Reads a text held in memory.
    explicit qvBIND9Parser(const std::string& inText);
    ~qvBIND9Parser() override;

    // Clears the configuration and reads it from its main file.
    void parse(qvBIND9Config& ioConfig);
    // One file and, through parsers of their own, the files it includes; its number in the model.
    std::int32_t parseFile(qvBIND9Config& ioConfig, const std::string& inFileName);
    // A file that may not include others, into a tree of its own.
    BINDTree parseSingleFile(const std::string& inFileName, qvBIND9Config& ioConfig);

    void parseStatements(const BINDTree::iterator& inParent, qvBIND9Config& ioConfig);
    void parseStatement(const BINDTree::iterator& inParent, qvBIND9Config& ioConfig);
    void parseInclude(const BINDTree::iterator& inParent, qvBIND9Config& ioConfig);
    void parseList(const BINDTree::iterator& inList);
    void appendWords(std::string& ioText);
    void appendBlockText(std::string& ioText);
    void skipStatement();
    void markStart(BINDNode& ioNode);
    void markEnd(BINDNode& ioNode);
    void markClose(BINDNode& ioNode);

    // The line end the lexer met first ("" when none).
    const std::string& lineEnding() const { return itsLexer.lineEnding(); }

private:
    void configureLexer();
    // The current token's text, every byte of it: a word holding a NUL (named reads a quoted
    // string only up to it) is kept whole, so that writing the statement back loses nothing.
    std::string tokenString();
    // Counts one more level of nesting; 1795 past the limit.
    void enterLevel();

    qvStreamLexer itsLexer;
    int itsNesting = 0;
};
