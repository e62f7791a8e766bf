#pragma once
// Splitting, joining and replacing: the field syntax of the configuration files, command
// outputs and wire values the daemons read. Tab- and space-separated fields with a bounded
// number of splits, backslash-escaped separators, comma lists of numbers, `$` placeholders,
// names made absolute against an origin, and line ends converted between conventions.
//
// Output containers are cleared first unless a function says it appends. Splitting at a
// character follows one field rule: the fields are the pieces between separators, so adjacent
// separators give an empty field, a leading separator an empty first field and a trailing one
// an empty last field; an empty text gives no fields.

#include "foundation/qvStringCompare.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvStringUtils {

// ---- Splitting at a character -------------------------------------------------------------

// Splits at the separator and returns the number of fields. With inBackslashEscapes a
// separator right after a backslash does not split (the backslash stays in the field), except
// at the very start of the text. At most inMaxSplits splits are made when it is positive, the
// last field keeping the rest unchanged; 0 makes the whole text the one field (also when
// empty); a negative count means no limit.
std::size_t strToStrVector(std::string_view inText, std::vector<std::string>& outList, char inSeparator,
                           bool inBackslashEscapes = false, std::int32_t inMaxSplits = -1);
std::size_t splitString(std::string_view inText, std::vector<std::string>& outList, char inSeparator);
std::vector<std::string> splitString(std::string_view inText, char inSeparator);
void strToStrList(std::string_view inText, std::list<std::string>& outList, char inSeparator);
// The distinct fields.
void strToStrSet(std::string_view inText, std::set<std::string>& outSet, char inSeparator);

// Number lists: each field, with blanks and tabs around it removed, must be a whole decimal
// number in the target's range; an empty field fails. On failure the numbers before the bad
// field stay in the target. An empty text gives an empty target and true.
bool strToUIntSet(std::string_view inText, std::set<std::uint32_t>& outSet, char inSeparator);
bool strToIntVector(std::string_view inText, std::vector<std::int32_t>& outList, char inSeparator);
bool strToUIntVector(std::string_view inText, std::vector<std::uint32_t>& outList, char inSeparator);

// ---- Other splitting ----------------------------------------------------------------------

// Fields between occurrences of the separator text (which must not be empty), left to right;
// an empty text gives one empty field, a separator at the end an empty last field.
std::size_t splitByString(std::string_view inText, std::vector<std::string>& outList, std::string_view inSeparator);
std::vector<std::string> splitByString(std::string_view inText, std::string_view inSeparator);
// Pieces of inLength characters (at least 1), the last one shorter; an empty text gives one
// empty piece.
std::vector<std::string> splitFixedLength(std::string_view inText, std::size_t inLength);
// The runs of characters between white space (blank, tab, line feed, vertical tab, form feed,
// carriage return).
std::vector<std::string> splitWords(std::string_view inText);
// Appends the words of the text as the general lexer reads them (quoted parts kept with their
// quotes, backslashes left in place) up to the first token that is not a word; returns the
// list's new size. A quoted string left open, or a backslash at the end of a line, throws the
// lexer's parse error.
std::size_t tokenWords(std::string_view inText, std::vector<std::string>& ioList);
// Cuts at the inOccurrence-th (0-based) separator: true, or with inStrict whether both parts
// are non-empty. When the text holds exactly inOccurrence separators and inStrict is off, the
// whole text is before and after is empty. Otherwise false with both outputs untouched.
bool splitAtChar(std::string_view inText, std::string& outBefore, std::string& outAfter, char inSeparator,
                 bool inStrict = false, std::uint32_t inOccurrence = 0);
// The inIndex-th (0-based) field between separators; empty when there are fewer than inIndex
// separators.
std::string nthField(std::string_view inText, std::size_t inIndex, char inSeparator);
// The part after the first occurrence of the character (empty when it does not occur). When
// that occurrence ends the text and does not also start it, the character itself.
std::string textAfterChar(std::string_view inText, char inChar);

// ---- Joining ------------------------------------------------------------------------------
// The separator goes between elements only; an empty container gives an empty text.

std::string strVectorToStr(const std::vector<std::string>& inList, char inSeparator);
std::string strVectorToStr(const std::vector<std::string>& inList, std::string_view inSeparator);
std::string strSetToStr(const std::set<std::string>& inSet, char inSeparator);
std::string strSetToStr(const std::set<std::string>& inSet, std::string_view inSeparator);
std::string strListToStr(const std::list<std::string>& inList, char inSeparator);
std::string uintSetToStr(const std::set<std::uint32_t>& inSet, char inSeparator);
std::string uintVectorToStr(const std::vector<std::uint32_t>& inList, char inSeparator);
std::string intVectorToStr(const std::vector<std::int32_t>& inList, char inSeparator);

// ---- Lists of strings ---------------------------------------------------------------------

// Removes every element equal (equalString with the case flag) to an earlier one, keeping the
// first of each group where it was; true when anything was removed.
bool removeDuplicates(std::vector<std::string>& ioList, bool inCaseSensitive);
// Every element equal to the text byte for byte is removed (inErase) or emptied.
void removeString(std::vector<std::string>& ioList, std::string_view inText, bool inErase);

// ---- Replacing ----------------------------------------------------------------------------

// In place: the first inMaxCount occurrences, left to right; 0 replaces none, negative all.
std::string& replaceChar(std::string& ioText, char inOld, char inNew, std::int32_t inMaxCount = -1);
// The first occurrence (exact bytes), or with inAll every one; inserted replacements are never
// searched again. An empty search text changes nothing.
std::string replaceString(std::string_view inText, std::string_view inSearch, std::string_view inReplacement,
                          bool inAll);
// Every "$" followed by the code becomes the value, left to right, inserted values never
// searched again. The first form works in place on a modifiable string.
std::string& replaceParam(std::string& ioText, char inCode, std::string_view inValue);
std::string replaceParam(std::string_view inText, char inCode, std::string_view inValue);
// When the text matches the pattern (matches(), case ignored): a prefix or suffix match swaps
// that part for the replacement; a contains match replaces the first occurrence (or with inAll
// every one); an any or equal match gives the replacement alone. Otherwise the text unchanged.
std::string replaceMatch(std::string_view inText, std::string_view inPattern, std::string_view inReplacement,
                         MatchKind inKind, bool inAll);
// In place inside a caller's fixed buffer of inMaxLength + 1 bytes holding inLength bytes of
// text (and its terminator): replaces the first occurrence of the search bytes (A-Z and a-z
// compared as equal), or with inAll every one, and returns the new length, at most
// inMaxLength. Nothing is ever written past position inMaxLength: what a growing replacement
// pushes out of the buffer is lost. The terminator is not rewritten when the text was cut.
std::size_t replaceInBlock(char* ioBlock, std::size_t inLength, std::size_t inMaxLength, const char* inFind,
                           std::size_t inFindLength, const char* inReplacement, std::size_t inReplacementLength,
                           bool inAll);
// replaceInBlock on a NUL-terminated text in a buffer of inBufferSize bytes, terminated again
// at its new length; returns the buffer. A buffer without a terminator is taken as cut at
// inBufferSize - 1.
char* replaceInBuffer(char* ioBuffer, const char* inFind, const char* inReplacement, bool inAll,
                      std::size_t inBufferSize);

// Line-end formats: 1 line feed (also for 0), 2 carriage return and line feed, 3 carriage
// return, 4 one blank.
inline constexpr int kLineEndLF = 1;
inline constexpr int kLineEndCRLF = 2;
inline constexpr int kLineEndCR = 3;
inline constexpr int kLineEndSpace = 4;
// Every CR, LF and CR LF pair becomes the format's line end; with inTerminate the result ends
// with one. An unknown format writes blanks.
std::string convertLineEnds(std::string_view inText, int inFormat, bool inTerminate);
// The same in place; with inTerminate a text that does not end with a CR or LF gets one. An
// unknown format changes nothing.
std::string& convertLineEnds(std::string& ioText, int inFormat, bool inTerminate);

// ---- Names and lengths --------------------------------------------------------------------

// The origin for an empty name or "@"; a name ending in "." unchanged; otherwise name "." origin.
std::string absoluteName(std::string_view inName, std::string_view inOrigin);
std::string removeTrailingDot(std::string_view inName);
// The part after the first "."; empty without a dot.
std::string removeFirstLabel(std::string_view inName);
// The text when it fits; otherwise its start and the suffix, exactly inMaxLength in all, or
// empty when not even one character fits before the suffix.
std::string truncate(std::string_view inText, std::size_t inMaxLength, std::string_view inSuffix);

}  // namespace qvStringUtils
