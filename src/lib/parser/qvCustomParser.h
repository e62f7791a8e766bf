#pragma once
// The base of the recursive-descent parsers: it reads tokens from a lexer that the subclass
// embeds, raises parse errors in the one common form "Error in file … line …", owns a parser
// for a nested input, and places file names under the working and changed-root directories so
// that a name read from a file can never point outside the root.

#include "foundation/qvCustomStreamLexer.h"
#include "foundation/qvMessage.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

// One entry of a keyword table; a table is sorted by text in the order of compareKeyword.
struct qvKeywordEntry {
    const char* itsText;
    std::int32_t itsCode;
};

// strcmp over ASCII-upper-cased characters, compared as signed bytes.
int compareKeyword(const char* inFirst, const char* inSecond) noexcept;
// Binary search without regard to case; null when the word is not in the table.
const qvKeywordEntry* findKeyword(const char* inWord, const qvKeywordEntry* inTable, std::size_t inCount) noexcept;

// The path for messages: the root directory and then the working directory taken off the front.
std::string stripDirectoryPrefixes(const std::string& inPath, const std::string& inRootDirectory,
                                   const std::string& inWorkingDirectory);

class qvCustomParser {
public:
    qvCustomParser();
    virtual ~qvCustomParser();
    qvCustomParser(const qvCustomParser&) = delete;
    qvCustomParser& operator=(const qvCustomParser&) = delete;

    virtual const std::string& getFileName() const;
    virtual std::uint32_t getLineNumber() const;
    // Characters from the start of the line buffer to just behind the current token.
    virtual std::int32_t getColumn() const;
    // Opens the file for reading and makes it the input; false when it cannot be opened, in
    // which case the first token read is the end of input.
    virtual bool setInputFile(const std::string& inFileName);
    virtual void reset();
    [[noreturn]] virtual void raiseError(qvErrorCode inCode, const char* inTemplate, const char* inExpected);
    [[noreturn]] virtual void raiseError(qvErrorCode inCode, const char* inTemplate, std::int32_t inExpectedToken);
    virtual std::int32_t nextToken();
    virtual const char* getTokenText();

    // The caller's stream, not owned; then reset.
    void setInputStream(std::istream* inStream, const std::string& inFileName);
    void setWorkingDirectory(const std::string& inPath);
    void setRootDirectory(const std::string& inPath);
    const std::string& workingDirectory() const { return itsWorkingDirectory; }
    const std::string& rootDirectory() const { return itsRootDirectory; }
    void setIncludesRefused(bool inRefused) { itsIncludesRefused = inRefused; }
    bool includesRefused() const { return itsIncludesRefused; }

    // The path under which a file name is opened: relative names join the working directory,
    // the result is normalised and then placed under the root directory.
    std::string makeAbsolutePath(const std::string& inFileName) const;
    static std::string makeAbsolutePath(const std::string& inFileName, const std::string& inRootDirectory,
                                        const std::string& inWorkingDirectory);
    std::string relativePath(const std::string& inPath) const;

    std::uint32_t getInputSize() const;
    std::int64_t getInputPosition() const;

    std::int32_t currentToken() const { return itsToken; }
    std::int32_t previousToken() const { return itsPreviousToken; }

protected:
    // Every operation that goes to the lexer needs one; a parser without it is a programming error.
    qvCustomStreamLexer& lexer() const;

    qvCustomStreamLexer* itsLexerPtr = nullptr;
    std::int32_t itsToken = tokenNull;
    std::int32_t itsPreviousToken = tokenNull;
    bool itsIncludesRefused = false;
    std::int32_t itsSavedLine = 0;
    std::unique_ptr<qvCustomParser> itsSubParser;
    std::string itsWorkingDirectory;
    std::string itsRootDirectory;
};
