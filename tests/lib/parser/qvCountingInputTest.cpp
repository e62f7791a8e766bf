// The counting input reads its source in chunks, or long reads straight into the reader's room,
// and knows where it stands after either.

#include "parser/qvCountingInput.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(CountingInput, PositionsAcrossShortAndLongReads) {
    std::string theText(300000, '\0');
    for (std::size_t i = 0; i < theText.size(); ++i) theText[i] = static_cast<char>('a' + i % 23);
    std::istringstream theSource(theText);
    qvCountingInput theInput(theSource);
    std::streambuf& theBuffer = *theInput.rdbuf();
    const auto at = [&]() {
        return static_cast<std::int64_t>(theBuffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in));
    };

    std::string theRead(7, '\0');
    ASSERT_EQ(theBuffer.sgetn(theRead.data(), 7), 7);
    EXPECT_EQ(theRead, theText.substr(0, 7));
    EXPECT_EQ(at(), 7);
    // Longer than a chunk: the rest of the chunk, then straight from the source.
    theRead.assign(200000, '\0');
    ASSERT_EQ(theBuffer.sgetn(theRead.data(), 200000), 200000);
    EXPECT_EQ(theRead, theText.substr(7, 200000));
    EXPECT_EQ(at(), 200007);
    EXPECT_EQ(theBuffer.sgetc(), theText[200007]);
    EXPECT_EQ(at(), 200007);
    // Straight from the source with nothing buffered, up to the end.
    ASSERT_EQ(theBuffer.sbumpc(), theText[200007]);
    theRead.assign(150000, '\0');
    EXPECT_EQ(theBuffer.sgetn(theRead.data(), 150000), 99992);
    EXPECT_EQ(theRead.substr(0, 99992), theText.substr(200008));
    EXPECT_EQ(at(), 300000);
    // And back.
    EXPECT_EQ(static_cast<std::int64_t>(theBuffer.pubseekpos(5, std::ios_base::in)), 5);
    EXPECT_EQ(theBuffer.sgetc(), theText[5]);
    theRead.assign(100000, '\0');
    ASSERT_EQ(theBuffer.sgetn(theRead.data(), 100000), 100000);
    EXPECT_EQ(theRead, theText.substr(5, 100000));
    EXPECT_EQ(at(), 100005);
}

}  // namespace
