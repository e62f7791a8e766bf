#pragma once
// The INI form of the preference file: section headers, ';' and '#' comments and "key = value"
// lines. Entries land in one flat property list, a key inside a section stored as the section
// name followed directly by the key ("[Database]" + "Type" = "DatabaseType"); the section names
// read are kept so that the file can be written back in the same form. People write these files
// by hand, so the reader is tolerant: a bad line is logged and skipped.

#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

class qvProperties;

// Reads to the end of the input; always true. With outBadLines, the number of lines that were
// logged and skipped.
bool readINIPreferences(qvProperties& ioProperties, std::set<std::string>& ioSections, std::istream& inInput,
                        int* outBadLines = nullptr);
// Entries outside every section first, then the sections. Writes only what the reader reads
// back: an entry that cannot be written so (a line end in its value, a key that is no valid
// name) is logged and left out of the file, staying in memory. True when the stream is good.
bool writeINIPreferences(const qvProperties& inProperties, const std::set<std::string>& inSections,
                         std::ostream& outOutput);
// The text writeINIPreferences makes; empty when writing failed.
std::string toINIString(const qvProperties& inProperties, const std::set<std::string>& inSections);
// False for a null text.
bool fromINIString(qvProperties& ioProperties, std::set<std::string>& ioSections, const char* inText);
// A letter, then letters, digits and '-'.
bool isValidININame(std::string_view inName);
