// Uploads against the real updater (its test build, which trusts a key the tests make): the
// signature check, the size checks, duplicates, names, replacement and the path form.

#include "uaUpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace uatest;
using nlohmann::json;

namespace {

const char* kVerificationFailed = "Verification failed.";

std::string flipByte(const std::string& inPath, const std::string& inTarget, std::size_t inOffset) {
    std::string theData = qvtest::readFile(inPath);
    theData[inOffset] = static_cast<char>(theData[inOffset] ^ 0x01);
    qvtest::writeFile(inTarget, theData);
    return inTarget;
}

std::string simplePackage(const UpdaterHost& inHost, const std::string& inName, const std::string& inMarker) {
    const std::string theStem = inName.substr(0, inName.find('.'));
    return makePackage(inHost.scratch(), inName, theStem,
                       {{"run.sh", recorderScript(inHost.scratch() + "/" + inMarker)}}, true);
}

bool endsWith(const json& inText, const std::string& inSuffix) {
    return inText.is_string() && inText.get<std::string>().ends_with(inSuffix);
}

}  // namespace

TEST(UpdaterUpload, SignatureAndSizeTable) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string thePackage = simplePackage(theHost, "good.tar.gz", "good.txt");
    const std::string theSignature = signFile(testKey(), thePackage);

    // A package that was changed, cut, signed by another key, or whose signature is unusable.
    const std::string theFlipped = flipByte(thePackage, theHost.scratch() + "/flipped.tar.gz", 100);
    std::string theCutData = qvtest::readFile(thePackage);
    theCutData.pop_back();
    const std::string theCut = theHost.scratch() + "/cut.tar.gz";
    qvtest::writeFile(theCut, theCutData);
    const std::string theOther = signFile(otherKey(), thePackage);

    struct Case {
        const char* what;
        json step;
        int error;
        std::string textEnd;
    };
    const std::vector<Case> theCases = {
        {"flipped byte", upload(theFlipped, theSignature, "p1.tar.gz"), 1541, kVerificationFailed},
        {"cut last byte", upload(theCut, theSignature, "p2.tar.gz"), 1541, kVerificationFailed},
        {"other key", upload(thePackage, theOther, "p3.tar.gz"), 1541, kVerificationFailed},
        {"empty signature", upload(thePackage, "", "p4.tar.gz"), 1541, kVerificationFailed},
        {"511 digits", upload(thePackage, theSignature.substr(0, 511), "p5.tar.gz"), 1541, kVerificationFailed},
        {"a byte more than fileSize", upload(thePackage, theSignature, "p6.tar.gz", {{"extra", 1}}), 772,
         "The server and the client might be incompatible."},
        {"a byte less than fileSize", upload(thePackage, theSignature, "p7.tar.gz", {{"extra", -1}}), 772,
         "The server and the client might be incompatible."},
        {"good", upload(thePackage, theSignature), 0, ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const json theResult = theHost.step(theCase.step);
        EXPECT_EQ(theResult["error"], theCase.error) << theResult.dump();
        if (!theCase.textEnd.empty()) {
            EXPECT_TRUE(endsWith(theResult["text"], theCase.textEnd)) << theResult.dump();
        }
        if (theCase.error != 0) {
            // Nothing of a refused package is kept.
            EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
        }
    }
    EXPECT_EQ(theHost.updatesContent(), std::vector<std::string>{"good.tar.gz"});
    // The size mismatch is refused before a record exists; the others leave a record with state 0.
    const json theStates = theHost.run(json::array({json::array({"info", theSignature}),
                                                    json::array({"info", theOther}), json::array({"info", ""})}));
    EXPECT_EQ(theStates[0]["state"], 2) << theStates.dump();
    EXPECT_EQ(theStates[1]["state"], 0);
    EXPECT_EQ(theStates[2]["state"], 0);
    EXPECT_EQ(theStates[2]["size"], 1);
}

TEST(UpdaterUpload, SizeMismatchLeavesAnExistingRecordAlone) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string thePackage = simplePackage(theHost, "keep.tar.gz", "keep.txt");
    const std::string theSignature = signFile(testKey(), thePackage);
    const json theResult = theHost.run(json::array({upload(thePackage, theSignature),
                                                    upload(thePackage, theSignature, "", {{"extra", 1}}),
                                                    json::array({"info", theSignature})}));
    EXPECT_EQ(theResult[0]["error"], 0) << theResult.dump();
    EXPECT_EQ(theResult[1]["error"], 772);
    EXPECT_EQ(theResult[2]["state"], 2);
}

TEST(UpdaterUpload, TheSizeLimitIsInclusive) {
    UpdaterHost theHost;
    const std::string theAtLimit = simplePackage(theHost, "limit.tar.gz", "limit.txt");
    const std::uintmax_t theLimit = std::filesystem::file_size(theAtLimit);
    // One byte more: the same archive with a byte of padding after it (tar ignores it).
    const std::string theAbove = theHost.scratch() + "/above.tar.gz";
    qvtest::writeFile(theAbove, qvtest::readFile(theAtLimit) + std::string(1, '\0'));
    theHost.options().environment["VELMORA_TEST_UPDATE_MAX_SIZE"] = std::to_string(theLimit);
    ASSERT_TRUE(theHost.start()) << theHost.log();

    const std::string theAboveSignature = signFile(testKey(), theAbove);
    const json theResult = theHost.run(json::array({upload(theAtLimit, signFile(testKey(), theAtLimit)),
                                                    upload(theAbove, theAboveSignature),
                                                    json::array({"info", theAboveSignature})}));
    EXPECT_EQ(theResult[0]["error"], 0) << theResult.dump();
    EXPECT_EQ(theResult[1]["error"], 772);
    EXPECT_EQ(theResult[1]["text"], "Error updating file \"$f\". File is too large.");
    EXPECT_EQ(theResult[1]["params"]["f"], "above.tar.gz");
    EXPECT_EQ(theResult[2]["state"], 0);
    EXPECT_EQ(theHost.updatesContent(), std::vector<std::string>{"limit.tar.gz"});
}

TEST(UpdaterUpload, DuplicatesSignatureCaseAndNamesInUse) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string thePackage = simplePackage(theHost, "dup.tar.gz", "dup.txt");
    const std::string theSignature = signFile(testKey(), thePackage);
    std::string theUpper = theSignature;
    for (char& c : theUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    json theResult = theHost.run(json::array({upload(thePackage, theSignature), upload(thePackage, theUpper),
                                              json::array({"info", theUpper})}));
    EXPECT_EQ(theResult[0]["error"], 0) << theResult.dump();
    // Signatures that differ only in case are one package.
    EXPECT_EQ(theResult[1]["error"], 1545);
    EXPECT_EQ(theResult[1]["text"], "Error uploading the update package. A package with this signature already exists.");
    EXPECT_EQ(theResult[2]["state"], 2);

    // Once its file is gone the package may come again.
    std::filesystem::remove(theHost.updatesDirectory() + "/dup.tar.gz");
    theResult = theHost.run(json::array({upload(thePackage, theSignature), json::array({"info", theSignature})}));
    EXPECT_EQ(theResult[0]["error"], 0) << theResult.dump();
    EXPECT_EQ(theResult[1]["state"], 2);

    // A file of the package's name that is no package of a record: the upload takes a unique name.
    qvtest::writeFile(theHost.updatesDirectory() + "/taken.tar.gz", "someone else's");
    const std::string theTaken = simplePackage(theHost, "taken.tar.gz", "taken.txt");
    theResult = theHost.step(upload(theTaken, signFile(testKey(), theTaken)));
    EXPECT_EQ(theResult["error"], 0) << theResult.dump();
    bool theFound = false;
    for (const std::string& theName : theHost.updatesContent())
        if (theName.starts_with("qvtmp") && theName.ends_with("taken.tar.gz") && theName.size() == 5 + 6 + 12)
            theFound = true;
    EXPECT_TRUE(theFound) << ::testing::PrintToString(theHost.updatesContent());
    EXPECT_EQ(qvtest::readFile(theHost.updatesDirectory() + "/taken.tar.gz"), "someone else's");

    // A link of the package's name, even one that leads nowhere, is a name in use and never
    // followed: what it leads to stays as it was, or is never made.
    const std::string theOutside = theHost.scratch() + "/outside";
    qvtest::writeFile(theOutside, "kept");
    std::filesystem::create_symlink(theOutside, theHost.updatesDirectory() + "/linked.tar.gz");
    std::filesystem::create_symlink(theHost.scratch() + "/nowhere", theHost.updatesDirectory() + "/dangling.tar.gz");
    for (const std::string theName : {"linked.tar.gz", "dangling.tar.gz"}) {
        SCOPED_TRACE(theName);
        const std::string theLinked = simplePackage(theHost, theName, theName + ".txt");
        EXPECT_EQ(theHost.step(upload(theLinked, signFile(testKey(), theLinked)))["error"], 0);
        EXPECT_TRUE(std::filesystem::is_symlink(theHost.updatesDirectory() + "/" + theName));
    }
    EXPECT_EQ(qvtest::readFile(theOutside), "kept");
    EXPECT_FALSE(std::filesystem::exists(theHost.scratch() + "/nowhere"));
}

TEST(UpdaterUpload, SameNameReplacesOnlyOnceTheNewPackageIsVerified) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string theOld = simplePackage(theHost, "same.tar.gz", "old.txt");
    const std::string theOldSignature = signFile(testKey(), theOld);
    ASSERT_EQ(theHost.step(upload(theOld, theOldSignature))["error"], 0);
    const std::string theOldData = qvtest::readFile(theOld);

    // A newer package of the same name that fails its check: the old one stays installable.
    const std::string theNewDirectory = theHost.scratch() + "/new";
    std::filesystem::create_directories(theNewDirectory);
    const std::string theNew = makePackage(theNewDirectory, "same.tar.gz", "same",
                                           {{"run.sh", recorderScript(theHost.scratch() + "/new.txt")}}, true);
    const std::string theNewSignature = signFile(testKey(), theNew);
    json theResult = theHost.run(json::array({upload(theNew, signFile(otherKey(), theNew)),
                                              json::array({"info", theOldSignature})}));
    EXPECT_EQ(theResult[0]["error"], 1541) << theResult.dump();
    EXPECT_EQ(theResult[1]["state"], 2);
    EXPECT_EQ(theHost.updatesContent(), std::vector<std::string>{"same.tar.gz"});
    EXPECT_EQ(qvtest::readFile(theHost.updatesDirectory() + "/same.tar.gz"), theOldData);

    // A verified one replaces the old record and its file.
    theResult = theHost.run(json::array({upload(theNew, theNewSignature), json::array({"info", theOldSignature}),
                                         json::array({"info", theNewSignature}),
                                         json::array({"update", theNewSignature})}));
    EXPECT_EQ(theResult[0]["error"], 0) << theResult.dump();
    EXPECT_EQ(theResult[1]["state"], 0);
    EXPECT_EQ(theResult[2]["state"], 2);
    EXPECT_EQ(theResult[3]["error"], 0);
    EXPECT_TRUE(std::filesystem::exists(theHost.scratch() + "/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(theHost.scratch() + "/old.txt"));
    EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
}

TEST(UpdaterUpload, PathFormInstallsTheVerifiedCopy) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string thePackage = simplePackage(theHost, "local.tar.gz", "copy.txt");
    const std::string theSignature = signFile(testKey(), thePackage);
    const std::string theLink = theHost.scratch() + "/link.tar.gz";
    std::filesystem::create_symlink(thePackage, theLink);

    json theResult = theHost.run(json::array({
        json::array({"upload", {{"name", theLink}, {"sig", theSignature}, {"path_form", true}, {"size", 10}}}),
        json::array({"upload", {{"name", thePackage}, {"sig", theSignature}, {"path_form", true}, {"size", 10}}}),
        json::array({"info", theSignature}),
    }));
    // A link is not followed.
    EXPECT_EQ(theResult[0]["error"], 1538) << theResult.dump();
    EXPECT_EQ(theResult[1]["error"], 0);
    EXPECT_EQ(theResult[2]["state"], 2);
    EXPECT_EQ(theHost.updatesContent(), std::vector<std::string>{"local.tar.gz"});

    // The named file changes after the upload: what is installed is what was verified.
    const std::string theOriginal = qvtest::readFile(thePackage);
    makePackage(theHost.scratch(), "local.tar.gz", "local",
                {{"run.sh", recorderScript(theHost.scratch() + "/tampered.txt")}}, true);
    theResult = theHost.step(json::array({"update", theSignature}));
    EXPECT_EQ(theResult["error"], 0) << theResult.dump();
    EXPECT_TRUE(std::filesystem::exists(theHost.scratch() + "/copy.txt"));
    EXPECT_FALSE(std::filesystem::exists(theHost.scratch() + "/tampered.txt"));
    // The named file is never deleted.
    EXPECT_TRUE(std::filesystem::exists(thePackage));
    EXPECT_TRUE(theHost.updatesContent().empty());
}

TEST(UpdaterUpload, WithoutAKeyEveryPackageFailsAndStartUpSaysWhy) {
    HostOptions theOptions;
    theOptions.testBuild = false;
    UpdaterHost theHost(theOptions);
    ASSERT_TRUE(theHost.start()) << theHost.log();
    EXPECT_NE(theHost.log().find("No update signing key is configured"), std::string::npos) << theHost.log();
    const std::string thePackage = simplePackage(theHost, "nokey.tar.gz", "nokey.txt");
    const json theResult = theHost.run(json::array({upload(thePackage, signFile(testKey(), thePackage)),
                                                    json::array({"downgrade", {{"file", thePackage},
                                                                               {"name", "nokey.tar.gz"},
                                                                               {"sig", signFile(testKey(), thePackage)}}})}));
    EXPECT_EQ(theResult[0]["error"], 1541) << theResult.dump();
    // Downgrade installs nothing after a failed check.
    EXPECT_EQ(theResult[1]["error"], 1541);
    EXPECT_FALSE(std::filesystem::exists(theHost.scratch() + "/nokey.txt"));
    EXPECT_TRUE(theHost.updatesContent().empty());
}

TEST(UpdaterUpload, APathFormUploadIsCountedAsItIsCopied) {
    // A file under /proc is regular and reports no size, whatever it yields.
    UpdaterHost theHost;
    theHost.options().environment["VELMORA_TEST_UPDATE_MAX_SIZE"] = "4096";
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const json theResult = theHost.step(json::array(
        {"upload", {{"name", "/proc/self/smaps"}, {"sig", std::string(512, 'a')}, {"path_form", true}, {"size", 10}}}));
    EXPECT_EQ(theResult["error"], 772) << theResult.dump();
    EXPECT_EQ(theResult["text"], "Error updating file \"$f\". File is too large.");
    EXPECT_EQ(theResult["params"]["f"], "/proc/self/smaps");
    EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
}

TEST(UpdaterUpload, AFailedUploadWithoutAFileNameLeavesNothing) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string thePackage = simplePackage(theHost, "noname.tar.gz", "noname.txt");
    const std::string theWrong = signFile(otherKey(), thePackage);
    struct Case {
        const char* what;
        json fields;
        int error;
    };
    const std::vector<Case> theCases = {
        {"empty name", {{"file", thePackage}, {"name", ""}, {"sig", theWrong}}, 1541},
        {"name of a directory", {{"file", thePackage}, {"name", "packages/"}, {"sig", theWrong}}, 1541},
        {"path form naming a directory", {{"name", theHost.scratch() + "/"}, {"sig", theWrong}, {"path_form", true}}, 1538},
        {"path form naming nothing", {{"name", theHost.scratch() + "/gone/"}, {"sig", theWrong}, {"path_form", true}}, 1538},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const json theResult = theHost.step(json::array({"upload", theCase.fields}));
        EXPECT_EQ(theResult["error"], theCase.error) << theResult.dump();
        EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
    }
    // A verified package without a name still lands under a name of its own.
    const json theResult =
        theHost.step(json::array({"upload", {{"file", thePackage}, {"name", "x/"}, {"sig", signFile(testKey(), thePackage)}}}));
    EXPECT_EQ(theResult["error"], 0) << theResult.dump();
    const std::vector<std::string> theStored = theHost.updatesContent();
    ASSERT_EQ(theStored.size(), 1u) << ::testing::PrintToString(theStored);
    EXPECT_EQ(theStored[0].rfind("qvtmp", 0), 0u) << theStored[0];
}
