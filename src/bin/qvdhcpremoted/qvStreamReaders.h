#pragma once
// Line and token readers over a std::istream, for command output read line by line: a line may
// end in CR, LF, CR LF or LF CR; "whitespace" is what std::ws skips.

#include <iosfwd>
#include <limits>
#include <string>

// The next line without its end into outLine. False when the stream failed before a line end
// (outLine then holds what was read). With a limit, at most inMaxLength characters are stored
// and the rest of the line stays in the stream.
bool readLine(std::istream& ioStream, std::string& outLine,
              unsigned inMaxLength = std::numeric_limits<unsigned>::max());
// Skips lines until one starts (after whitespace, ASCII case-insensitively) with the text; the
// stream then stands right behind it.
bool skipToLineStartingWith(std::istream& ioStream, const std::string& inText);
// Consumes the text's characters while they follow in the stream; false at the first mismatch.
bool matchText(std::istream& ioStream, const std::string& inText, bool inCaseSensitive);
// The line starting with the key, past the delimiter, then a number or a word.
bool readNumberAfter(std::istream& ioStream, const std::string& inKey, char inDelimiter, int& outNumber, bool inHex);
bool readWordAfter(std::istream& ioStream, const std::string& inKey, char inDelimiter, std::string& outWord);
// One token up to a blank or TAB outside double quotes (the quotes stay); false only when the
// stream ends inside quotes.
bool readToken(std::istream& ioStream, std::string& outToken);
