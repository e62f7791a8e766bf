#pragma once
// For the readers that take a path rather than text: a directory of the fuzzer's own, made once
// per process and removed at its end, into which an input is written as up to a few files.
//
// An input holds its files one after another, each after the first introduced by a line
// "%%file" (kFileMark); they become f0 (the main file), f1, f2 ... in the directory. "@DIR@" in a
// text is that directory, as in the tests' fixtures, so that an input can include its own files.
// Includes of anything else would read the host's files: an input whose include statements name
// other files is passed over (includesOnly).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A property of a reader that does not hold: said on stderr, then a crash for the fuzzer.
[[noreturn]] inline void fuzzFailure(const std::string& inWhat) {
    std::fprintf(stderr, "fuzz property failed: %s\n", inWhat.c_str());
    std::abort();
}

inline constexpr std::string_view kFileMark = "\n%%file\n";
inline constexpr std::string_view kDirMark = "@DIR@";

class qvFuzzDirectory {
public:
    static qvFuzzDirectory& instance() {
        static qvFuzzDirectory theDirectory;
        return theDirectory;
    }

    const std::string& path() const { return itsPath; }
    std::string file(const std::string& inName) const { return itsPath + "/" + inName; }
    // The name of the file at the index: f0, f1 ...
    std::string file(std::size_t inIndex) const { return file("f" + std::to_string(inIndex)); }

    // Replaces the file's content (not the file: its inode stays).
    void write(const std::string& inName, std::string_view inText) const {
        const int theFile = ::open(file(inName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (theFile < 0) std::abort();
        for (std::size_t theDone = 0; theDone < inText.size();) {
            const ssize_t theWritten = ::write(theFile, inText.data() + theDone, inText.size() - theDone);
            if (theWritten <= 0) std::abort();
            theDone += static_cast<std::size_t>(theWritten);
        }
        ::close(theFile);
    }
    // The files f0 ... of the texts, "@DIR@" replaced; the files of higher numbers go.
    void writeFiles(const std::vector<std::string>& inTexts, std::size_t inMaxFiles) const {
        for (std::size_t i = 0; i < inMaxFiles; ++i) {
            const std::string theName = "f" + std::to_string(i);
            if (i < inTexts.size())
                write(theName, withDirectory(inTexts[i]));
            else
                ::unlink(file(theName).c_str());
        }
    }
    std::string withDirectory(std::string inText) const {
        for (std::size_t p = inText.find(kDirMark); p != std::string::npos; p = inText.find(kDirMark, p + itsPath.size()))
            inText.replace(p, kDirMark.size(), itsPath);
        return inText;
    }

    qvFuzzDirectory(const qvFuzzDirectory&) = delete;
    qvFuzzDirectory& operator=(const qvFuzzDirectory&) = delete;

private:
    qvFuzzDirectory() {
        const char* theTemp = ::getenv("TMPDIR");
        std::string theTemplate = std::string(theTemp && *theTemp ? theTemp : "/tmp") + "/qvfuzz-XXXXXX";
        if (!::mkdtemp(theTemplate.data())) std::abort();
        itsPath = theTemplate;
    }
    ~qvFuzzDirectory() {
        std::error_code theError;
        std::filesystem::remove_all(itsPath, theError);
    }

    std::string itsPath;
};

// The files of an input, at most inMaxFiles (the last one keeps any further marks).
inline std::vector<std::string> splitFiles(const std::string& inText, std::size_t inMaxFiles) {
    std::vector<std::string> theFiles;
    std::size_t theStart = 0;
    while (theFiles.size() + 1 < inMaxFiles) {
        const std::size_t theMark = inText.find(kFileMark, theStart);
        if (theMark == std::string::npos) break;
        theFiles.push_back(inText.substr(theStart, theMark - theStart));
        theStart = theMark + kFileMark.size();
    }
    theFiles.push_back(inText.substr(theStart));
    return theFiles;
}

// Whether every occurrence of the keyword (in any letter case, anywhere, even inside a word or a
// comment) is followed by blanks and then exactly "@DIR@/f<digit>" in double quotes, ended by a
// blank or ";": then no include can name a file outside the fuzzer's directory, however the
// reader tokenises the text.
inline bool includesOnly(const std::string& inText, std::string_view inKeyword) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t p = 0; p + inKeyword.size() <= inText.size(); ++p) {
        std::size_t i = 0;
        while (i < inKeyword.size() && lower(inText[p + i]) == inKeyword[i]) ++i;
        if (i < inKeyword.size()) continue;
        std::size_t q = p + inKeyword.size();
        const std::size_t theBlanks = q;
        while (q < inText.size() && isBlank(inText[q])) ++q;
        if (q == theBlanks) return false;
        const std::string theName = "\"" + std::string(kDirMark) + "/f";
        if (inText.compare(q, theName.size(), theName) != 0) return false;
        q += theName.size();
        if (q + 1 >= inText.size() || !std::isdigit(static_cast<unsigned char>(inText[q])) || inText[q + 1] != '"')
            return false;
        q += 2;
        if (q < inText.size() && !isBlank(inText[q]) && inText[q] != ';') return false;
    }
    return true;
}

inline bool includesOnly(const std::vector<std::string>& inTexts, std::string_view inKeyword) {
    for (const std::string& theText : inTexts)
        if (!includesOnly(theText, inKeyword)) return false;
    return true;
}

// The bytes of a file as they are now; empty when it cannot be read.
inline std::string readWhole(const std::string& inPath) {
    std::string theText;
    if (FILE* theFile = std::fopen(inPath.c_str(), "rb")) {
        char theBuffer[65536];
        for (std::size_t n; (n = std::fread(theBuffer, 1, sizeof theBuffer, theFile)) > 0;) theText.append(theBuffer, n);
        std::fclose(theFile);
    }
    return theText;
}
