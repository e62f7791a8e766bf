#pragma once
// The tokenizer of the DHCP server's own files (dhcpd.conf and dhcpd.leases): "#" comments come
// back as tokens so that the configuration keeps them, quotes stay in the word, and a backslash
// is kept with the character after it, as the server itself reads it. So is a '\r': only '\n'
// ends a line (and a comment), a '\r' elsewhere is a blank, or the character it is in a string.

#include "foundation/qvCustomStreamLexer.h"

class qvISCLexer : public qvCustomStreamLexer {
public:
    qvISCLexer();

    // A comment's text leaves out the '\r' of a "\r\n" line end.
    std::int32_t getNextToken() override;
};
