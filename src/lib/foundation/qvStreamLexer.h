#pragma once
// The general-purpose lexer: the tokenizer with its default classes and options, over a text
// it copies or over a caller's stream.

#include "foundation/qvCustomStreamLexer.h"

#include <iosfwd>
#include <string>

class qvStreamLexer : public qvCustomStreamLexer {
public:
    // No input yet; attach one with setStream.
    qvStreamLexer();
    // Reads a copy of the text from a stream the lexer owns.
    explicit qvStreamLexer(const std::string& inText);
    // The same for a C text; a null pointer is a std::logic_error.
    explicit qvStreamLexer(const char* inText);
    // Reads the caller's stream, which must outlive the lexer's use of it.
    explicit qvStreamLexer(std::istream& inStream);
    ~qvStreamLexer() override;
};
