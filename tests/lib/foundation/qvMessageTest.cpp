/*
 * Builds messages, exceptions and log calls, then compares the resulting text, codes and records
 * with literal expectations. Parameters go into a message, a message goes into an exception or a
 * log call, and the last stop is what() or a record in the capturing backend. The logging backend
 * is process-wide state: the fixture installs a fresh one before a test and takes it out
 * afterwards, and the test without a logger clears it itself. The message and exception tests
 * share no state.
 */
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Substitution runs through the codes in sorted order, whatever the argument order. With "$a $b",
// a="$b", b="x", code a goes first and gives "$b $b", then b turns both into x. With "$b $a",
// b="$a", a="y", a again goes first and gives "$b y", then b gives "$a y". An inserted value is
// not searched for its own code either, which is why "$a$a" with a="$a" comes to an end.
// Placeholders without a parameter stay as written.
TEST(qvMessage, FormatsParametersInCodeOrderWithoutRescanningValues) {
    struct Case {
        qvMessage message;
        const char* expected;
    };
    const std::vector<Case> theCases = {
        {qvMessage("Error: The free space on the device \"$f\" is below the required limit of $n megabytes.", 'f',
                   "/var", 'n', "10"),
         "Error: The free space on the device \"/var\" is below the required limit of 10 megabytes."},
        {qvMessage("", 'a', "x"), ""},
        {qvMessage("$a$a", 'a', "$a"), "$a$a"},
        {qvMessage("$a $b", 'a', "$b", 'b', "x"), "x x"},
        // A later code's value is not searched for an earlier code.
        {qvMessage("$b $a", 'b', "$a", 'a', "y"), "$a y"},
        {qvMessage("$z stays, $a", 'a', "1"), "$z stays, 1"},
        {qvMessage("no placeholder", 'q', "unused"), "no placeholder"},
    };
    for (const auto& c : theCases) EXPECT_EQ(c.message.text(), c.expected);
}

// Trailing blanks are dropped before the stop is added, but a tab is kept, so "done\t" gets its
// stop after the tab. No stop follows a final '.', '!' or '?', nor a stop inside a closing quote;
// an exclamation mark inside the quote does not count and still gets one. Text that is empty after
// trimming stays empty instead of becoming a lone ".".
TEST(qvErrorMessage, FullStopRule) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> theCases = {
        {"done   ", "done."},        {"done\t", "done\t."},     {"ok!", "ok!"},
        {"why?", "why?"},            {"said \"so.\"", "said \"so.\""},
        {"said \"so!\"", "said \"so!\"."}, {"", ""},            {"   ", ""},
        {"word", "word."},
    };
    for (const auto& c : theCases) EXPECT_EQ(qvErrorMessage(5, c.text).text(), c.expected) << c.text;
}

TEST(qvMessage, ParametersAddSetAndList) {
    qvMessage m("x");
    m.addParam('f', "a");
    // addParam leaves a code that is already present alone; setParam is the call that overwrites.
    m.addParam('f', "b");
    EXPECT_EQ(m.getParam('f'), "a");
    m.setParam('f', "b");
    EXPECT_EQ(m.getParam('f'), "b");
    // Numbers are kept as text, so the same parameter can be read back as a string or as an
    // integer.
    m.setParamInt('n', -42);
    EXPECT_EQ(m.getParam('n'), "-42");
    EXPECT_EQ(m.getParamInt('n'), -42);
    // The largest 32-bit unsigned value, which would not survive a detour through a signed 32-bit
    // integer.
    m.setParamUInt('u', 4294967295u);
    EXPECT_EQ(m.getParamUInt('u'), 4294967295u);

    // Three parameters are given but two are stored, because n occurs twice. They are listed by
    // code, f before n, so index 1 is n and index 2 is already past the end.
    qvMessage p("t", 'n', "2", 'f', "x", 'n', "3");
    EXPECT_EQ(p.getParam('n'), "2");  // a repeated code keeps its first value
    EXPECT_EQ(p.paramsText(';'), "f=x;n=2");
    char theCode = 0;
    std::string theValue = "untouched";
    // A failed lookup must leave the caller's value as it was.
    EXPECT_FALSE(p.getParamAt(2, theCode, theValue));
    EXPECT_EQ(theValue, "untouched");
    ASSERT_TRUE(p.getParamAt(1, theCode, theValue));
    EXPECT_EQ(theCode, 'n');
    EXPECT_EQ(theValue, "2");
    EXPECT_EQ(qvMessage("t").paramsText(';'), "");
    EXPECT_EQ(p.getParam('q'), "");  // absent: reported, empty
    EXPECT_TRUE(qvMessage("a $f b").hasPlaceholder('f'));
    EXPECT_FALSE(qvMessage("a $g b").hasPlaceholder('f'));
}

// As a signed byte 0xE9 is -23 and sorts before 'a' (97); compared unsigned it would be 233 and
// come second. The order matters because it also decides the order of substitution.
TEST(qvMessage, CodesOrderAsSignedBytes) {
    qvMessage m("t");
    m.addParam('a', "1");
    m.addParam(static_cast<char>(0xE9), "2");
    char theCode = 0;
    std::string theValue;
    ASSERT_TRUE(m.getParamAt(0, theCode, theValue));
    EXPECT_EQ(theCode, static_cast<char>(0xE9));
}

TEST(qvMessage, EmptinessEqualityAndOrder) {
    // An error message needs both a nonzero code and a text to count as non-empty; a plain message
    // needs just the text.
    EXPECT_TRUE(qvErrorMessage(0, "text").isEmpty());
    EXPECT_TRUE(qvErrorMessage(5).isEmpty());
    EXPECT_FALSE(qvErrorMessage(5, "text").isEmpty());
    EXPECT_FALSE(qvMessage("t").isEmpty());
    EXPECT_TRUE(qvMessage().isEmpty());

    // Case is ignored, but the rest must match in full, including a closing stop.
    EXPECT_TRUE(qvMessage("File not found").equalText("FILE NOT FOUND"));
    EXPECT_FALSE(qvMessage("File not found").equalText("File not found."));

    EXPECT_EQ(qvErrorMessage(1, "a", 'f', "x"), qvErrorMessage(2, "a", 'f', "x"));  // code not compared
    EXPECT_FALSE(qvMessage("a", 'f', "x") == qvMessage("a", 'f', "y"));
    // The text decides first, a prefix sorting before the longer text. Parameters break a tie, and
    // there the code outranks the value: e="z" comes before f="a".
    EXPECT_TRUE(qvMessage("ab") < qvMessage("b"));
    EXPECT_TRUE(qvMessage("a") < qvMessage("ab"));
    EXPECT_TRUE(qvMessage("a") < qvMessage("a", 'f', "x"));
    EXPECT_TRUE(qvMessage("a", 'f', "x") < qvMessage("a", 'f', "y"));
    EXPECT_TRUE(qvMessage("a", 'e', "z") < qvMessage("a", 'f', "a"));
    EXPECT_FALSE(qvMessage("a") < qvMessage("a"));

    qvErrorMessage e(7, "t", 'f', "x");
    // clear resets the code, the parameters and the text together, so no stale error number
    // outlives its text.
    e.clear();
    EXPECT_EQ(e.getErrorValue(), 0);
    EXPECT_EQ(e.getParamCount(), 0u);
    EXPECT_EQ(e.rawText(), "");
}

TEST(qvException, TextsAndCodes) {
    EXPECT_STREQ(qvException(260).what(), "");
    EXPECT_EQ(qvException(260).getCode(), 260);
    qvException e(1548, "Error: The device \"$f\" is below the required limit of $n% free space.", 'f', "/var", 'n',
                  "5");
    EXPECT_STREQ(e.what(), "Error: The device \"/var\" is below the required limit of 5% free space.");
    // The text is cut at the embedded NUL before the stop is added. In the other order the stop
    // would land behind the NUL and a reader of the C string would see "abc".
    EXPECT_EQ(std::string(qvException(5, std::string("abc\0def", 7)).what()), "abc.");

    // The flag picks the reason given in the text: true for a mismatching UUID, false for a server
    // that was not initialized.
    qv::ex::UninitializedServer u("dns1", true);
    EXPECT_STREQ(u.what(), "Unable to send request to the server \"dns1\" because of mismatching UUID.");
    EXPECT_EQ(u.getCode(), 291);
    EXPECT_STREQ(qv::ex::UninitializedServer("dns1", false).what(),
                 "Unable to send request to the server \"dns1\" because it has not been initialized.");

    qv::ex::DuplicateCloudAccountSubscriptionError d;
    // The stored text stays without a stop; the stop belongs to the formatted form that what()
    // returns.
    EXPECT_EQ(d.errorMessage.rawText(), "This cloud account has already been added to Velmora");
    EXPECT_STREQ(d.what(), "This cloud account has already been added to Velmora.");

    // The argument replaces {} directly and is not stored as a parameter, so a "$a" inside it is
    // plain text and survives formatting.
    qv::ex::FormattedException f(17, "keep {} literally", "$a");
    EXPECT_STREQ(f.what(), "keep $a literally.");
    EXPECT_EQ(f.errorMessage.getParamCount(), 0u);

    EXPECT_STREQ(qv::ex::AccessNotAllowed().what(), "You do not have access to perform that action.");
    EXPECT_EQ(qv::ex::MalformedHostname("a..b").getCode(), 2049);
    EXPECT_STREQ(qv::ex::MalformedHostname("a..b").what(), "\"a..b\" is not a legal hostname.");
    EXPECT_EQ(qv::ex::http::RetryableException("later", 1500).getDelay(), 1500);
    EXPECT_EQ(qv::ex::Exception<4635>("x").getCode(), 4635);
    EXPECT_EQ(qv::ex::ScriptTimeoutError("ran out: $s", "gen.sh").errorMessage.getParam('s'), "gen.sh");

    // what() is computed once.
    qvException w(5, "first");
    // No what() call comes before this change, yet the old text is returned, so the text must
    // already be fixed when the exception is constructed, not at the first what().
    w.errorMessage.setText("second");
    EXPECT_STREQ(w.what(), "first.");
}

TEST(qvException, HierarchyCatches) {
    try {
        // Thrown as the derived type and caught through its base, the exception must keep its own
        // code.
        throw qv::ex::DHCPObjectNotFound("gone");
    } catch (const qv::ex::DHCPError& e) {
        EXPECT_EQ(e.getCode(), 5379);
    }
    try {
        throw qv::ex::http::NoConnect("no");
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 515);
    }
    try {
        // Each code makes a separate type, so a handler can select by code alone. The handler for
        // 258 stands first on purpose: it would catch the exception if the two types were related.
        throw qv::ex::Exception<257>("stopped");
    } catch (const qv::ex::Exception<258>&) {
        FAIL() << "selected by the wrong code";
    } catch (const qv::ex::Exception<257>& e) {
        EXPECT_EQ(e.getCode(), 257);
    }
}

TEST(qvException, SupportNoticesEndWithTheAddress) {
    const std::string theAddress = qvSupportAddress();
    for (const std::string& t : {qvSupportNoticeInternal(), qvSupportNoticeInternalAt(), qvSupportNoticeUnexpected(),
                                 qvSupportNoticeUnspecified(), qvSupportNoticeInternalError()}) {
        // The tail compared is one character longer than the address, to take in the closing stop.
        EXPECT_EQ(t.substr(t.size() - theAddress.size() - 1), theAddress + ".");
        EXPECT_NE(t.find(".  Please notify Brindlemark Technical Support at "), std::string::npos) << t;
    }
    qv::ex::InternalErrorNotify n;
    EXPECT_EQ(n.getCode(), 261);
    // The location must name this file, so it has to come from the place where the exception is
    // constructed, not from the header that defines it.
    EXPECT_NE(std::string(n.what()).find("qvMessageTest.cpp\" line \""), std::string::npos) << n.what();
    EXPECT_EQ(std::string(n.what()).find(".  Please"), std::string::npos);  // one blank in this form
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test. Without a location the file is empty and the line is 0.
    qv::ex::InternalErrorNotify n0(qv::ex::InternalErrorNotify::NoLocation{});
    EXPECT_EQ(std::string(n0.what()).rfind("An internal error occurred in \"\" line \"0\". Please notify", 0), 0u);
}

TEST(qvErrorMessage, FromException) {
    const qvErrorMessage a = qvErrorMessage::fromException(qvException(1234, "kept $f", 'f', "v"));
    EXPECT_EQ(a.getErrorValue(), 1234);
    EXPECT_EQ(a.text(), "kept v.");

    // The exception is built without parameters; the conversion itself adds its code as parameter
    // e for this notice.
    const qvErrorMessage b = qvErrorMessage::fromException(qvException(77, qvSupportNoticeUnspecified()));
    EXPECT_EQ(b.getParam('e'), "77");

    const qvErrorMessage c = qvErrorMessage::fromException(std::bad_alloc());
    EXPECT_EQ(c.getErrorValue(), 259);
    EXPECT_EQ(c.text(), "Could not perform operation because available memory is exhausted.");

    // The out-of-memory case goes by exact type: a class derived from std::bad_alloc falls through
    // to the unexpected-exception code 261.
    struct MyBadAlloc : std::bad_alloc {};
    EXPECT_EQ(qvErrorMessage::fromException(MyBadAlloc()).getErrorValue(), 261);

    // For a foreign exception the what() text becomes parameter e and from there part of the
    // message.
    const qvErrorMessage d = qvErrorMessage::fromException(std::runtime_error("boom"));
    EXPECT_EQ(d.getErrorValue(), 261);
    EXPECT_EQ(d.getParam('e'), "boom");
    EXPECT_NE(d.text().find("An unexpected exception \"boom\" occurred."), std::string::npos);
}

// Captures what the logging calls hand to the process logger.
class CaptureBackend : public qvLogBackend {
public:
    explicit CaptureBackend(int inThreshold) : itsThreshold(inThreshold) {}
    int threshold() const noexcept override { return itsThreshold; }
    void write(int inSeverity, std::string_view inText) override {
        // Throws before anything is stored, so a failed write leaves no record behind. The text is
        // copied below because a view need not outlive the call.
        if (itsThrow) throw std::runtime_error("sink failed");
        records.emplace_back(inSeverity, std::string(inText));
    }
    // The new value is stored before the notice goes out, so a threshold() call made in response
    // already sees it.
    void setThreshold(int inThreshold) {
        itsThreshold = inThreshold;
        thresholdChanged();
    }
    int itsThreshold;
    bool itsThrow = false;
    // Severity as the backend receives it, with the text, in order of arrival.
    std::vector<std::pair<int, std::string>> records;
};

// The fixture keeps its own share of the backend, so a test can read the records and change the
// threshold while the logger is using it.
class LogCalls : public ::testing::Test {
protected:
    void SetUp() override {
        theBackend = std::make_shared<CaptureBackend>(5);  // program level 3
        qvSetLogBackend(theBackend);
    }
    // Without this, later tests would go on logging into this test's backend.
    void TearDown() override { qvSetLogBackend(nullptr); }
    std::shared_ptr<CaptureBackend> theBackend;
};

TEST_F(LogCalls, FilterAndSeverities) {
    EXPECT_FALSE(logLevelFiltered(3));
    EXPECT_TRUE(logLevelFiltered(4));
    EXPECT_FALSE(logLevelFiltered(8));  // "off" passes every threshold
    // Program levels reach the backend shifted by two: level 3 arrives as 5, just within the
    // threshold, and level 4 is dropped. Level 8 arrives as 0. logRaw does not shift, so its 4
    // passes where logText's 4 does not. Seven calls thus leave six records.
    logText(3, "kept");
    logText(4, "dropped");
    logText(8, "off-level");
    logRaw(4, "raw");
    logText(0, std::string_view("abc\0def", 7));
    // An empty text is still a record, not a reason to skip the call.
    logText(1, std::string_view());
    logWriteMessage(2, qvErrorMessage(5, "msg $f", 'f', "v"));
    ASSERT_EQ(theBackend->records.size(), 6u);
    EXPECT_EQ(theBackend->records[0], std::make_pair(5, std::string("kept")));
    EXPECT_EQ(theBackend->records[1], std::make_pair(0, std::string("off-level")));
    EXPECT_EQ(theBackend->records[2], std::make_pair(4, std::string("raw")));
    EXPECT_EQ(theBackend->records[3].second, "abc");
    EXPECT_EQ(theBackend->records[4].second, "");
    EXPECT_EQ(theBackend->records[5].second, "msg v.");
}

TEST_F(LogCalls, PrintfAndFailuresNeverReachTheCaller) {
    // %05.1f rounds to one decimal and pads with zeros to five characters: 3.14159 gives "003.1".
    logPrintf(0, "%s=%d %05.1f %%", "x", 42, 3.14159);
    logPrintf(0, "%d", "not a number");  // rejected by the formatter: dropped
    // The exception from the sink must be swallowed inside logText; if it escaped, the test would
    // fail here.
    theBackend->itsThrow = true;
    logText(0, "lost");
    theBackend->itsThrow = false;
    ASSERT_EQ(theBackend->records.size(), 1u);
    EXPECT_EQ(theBackend->records[0].second, "x=42 003.1 %");
}

TEST_F(LogCalls, AssertionsReportOnlyAtLevelSix) {
    // A failed assertion neither stops the program nor throws; below program level 6 it leaves no
    // trace at all.
    QV_ASSERT(1 == 2);
    EXPECT_TRUE(theBackend->records.empty());
    theBackend->setThreshold(8);  // program level 6
    QV_ASSERT(1 == 2);
    ASSERT_EQ(theBackend->records.size(), 1u);
    EXPECT_EQ(theBackend->records[0].first, 7);
    EXPECT_NE(theBackend->records[0].second.find("Assertion failed.  File: "), std::string::npos);
    EXPECT_NE(theBackend->records[0].second.find("Offending command: \"1 == 2\"."), std::string::npos);
    // Unlike QV_ASSERT, a failed QV_VERIFY throws.
    EXPECT_THROW(QV_VERIFY(1 == 2), qvException);
}

TEST(LogCallsWithoutLogger, NothingFails) {
    // Clears the backend itself, so the test does not depend on which tests ran before it. With no
    // logger even level 0 counts as filtered, and the calls simply return.
    qvSetLogBackend(nullptr);
    EXPECT_TRUE(logLevelFiltered(0));
    logText(0, "nowhere");
    logPrintf(0, "%s", "nowhere");
}

}  // namespace
