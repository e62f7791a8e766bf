#include "foundation/qvStreamLexer.h"

#include <sstream>
#include <stdexcept>

qvStreamLexer::qvStreamLexer() = default;

qvStreamLexer::qvStreamLexer(const std::string& inText) {
    setStream(new std::istringstream(inText, std::ios_base::in), true);
}

qvStreamLexer::qvStreamLexer(const char* inText) {
    if (!inText) throw std::logic_error("qvStreamLexer: null text");
    setStream(new std::istringstream(std::string(inText), std::ios_base::in), true);
}

qvStreamLexer::qvStreamLexer(std::istream& inStream) { setStream(&inStream, false); }

qvStreamLexer::~qvStreamLexer() = default;
