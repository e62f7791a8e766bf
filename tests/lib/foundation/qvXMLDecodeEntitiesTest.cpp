#include "foundation/qvXMLUtil.h"

#include <gtest/gtest.h>

TEST(qvXMLUtilDecodeEntitiesTest, ReferencesAndStrayAmpersands) {
    struct Case {
        const char* text;
        int encoding;
        std::string expected;
    };
    const Case theCases[] = {
        {"a&amp;b&lt;c&gt;d&quot;e&apos;f", 1, "a&b<c>d\"e'f"},
        {"&#65;&#x42;&#x6a;&#X43;", 1, "ABj&#X43;"},
        {"&#xE9;", 1, "\xC3\xA9"},
        {"&#xE9;", 2, "\xE9"},
        {"&#x20AC;", 1, "\xE2\x82\xAC"},
        {"&#x1F600;", 1, "\xF0\x9F\x98\x80"},
        {"&#x5C;&#x0A;&#9;", 1, "\\\n\t"},
        {"&#x110000;", 1, "&#x110000;"},
        {"& &amp &#; &#x; &#12 &nbsp; &", 1, "& &amp &#; &#x; &#12 &nbsp; &"},
        {"&&amp;", 1, "&&"},
        {"", 1, ""},
    };
    for (const Case& c : theCases) EXPECT_EQ(qvXMLUtil::decodeEntities(c.text, c.encoding), c.expected) << c.text;
}
