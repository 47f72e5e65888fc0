// The golden table of whole calls: every call's results (their bits) and
// console text must match the digests committed in the table, on every
// build and every variant of the module's kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../golden/golden_calls.h"
#include "../golden/md5.h"

namespace {

using qarsim_test::md5Hex;

// RFC 1321, appendix A.5.
TEST(GoldenMd5, RfcTestSuite)
{
    const struct {
        const char *message;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(md5Hex(c.message), c.digest) << "\"" << c.message << "\"";
    }
}

// Lengths around the block and padding boundaries (digests from another
// MD5 implementation), fed whole and in pieces of every size: the digest
// must not depend on how the bytes arrive.
TEST(GoldenMd5, PaddingBoundariesWholeAndInPieces)
{
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
        bytes += static_cast<char>((i * 37 + 11) & 0xff);
    }
    const struct {
        size_t length;
        const char *digest;
    } cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},   {55, "d872aa0473a24da995ce4ac518ade767"},
        {56, "e23567645846677c205de80f9779081b"},  {63, "4775b66278a8fc132ff80923378216cd"},
        {64, "71e123b70c7aa64826fcfe472694cd1c"},  {65, "5949948f26e35203661075214faa3966"},
        {119, "87f72c7241c5fe218bb4df8c0aba3232"}, {120, "bf240b8b7407fba3805adeec63a03b77"},
        {200, "f9914cd8b67085ceb02d1eba3ff2dc0c"},
    };
    for (const auto &c : cases) {
        const std::string message = bytes.substr(0, c.length);
        EXPECT_EQ(md5Hex(message), c.digest) << "length " << c.length;
        for (size_t piece = 1; piece <= 70; ++piece) {
            qarsim_test::Md5State state;
            for (size_t at = 0; at < message.size(); at += piece) {
                const std::string part = message.substr(at, piece);
                qarsim_test::md5Update(state, part.data(), part.size());
            }
            ASSERT_EQ(qarsim_test::md5HexDigest(state), c.digest) << "length " << c.length << " piece " << piece;
        }
    }
}

// One million 'a', a long message across many blocks (a widely published
// digest).
TEST(GoldenMd5, MillionA)
{
    EXPECT_EQ(md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(GoldenCalls, WholeCallsMatchTheTable)
{
    std::vector<std::string> lines;
    std::vector<qarsim_test::GoldenCase> cases;
    std::vector<size_t> caseLines;
    std::string why;
    ASSERT_TRUE(qarsim_test::readGoldenTable(QARSIM_GOLDEN_TABLE, lines, cases, caseLines, why)) << why;
    ASSERT_FALSE(cases.empty());
    std::string mismatches;
    size_t failed = 0;
    for (const qarsim_test::GoldenCase &c : cases) {
        const qarsim_test::GoldenOutcome outcome = qarsim_test::runGoldenCase(c);
        const bool resultsDiffer = outcome.resultsDigest != c.resultsDigest;
        const bool textDiffers = outcome.textDigest != c.textDigest;
        if (resultsDiffer || textDiffers) {
            ++failed;
            mismatches += "  " + c.id + (resultsDiffer ? " results" : "") + (textDiffers ? " text" : "") + "\n";
        }
    }
    EXPECT_EQ(failed, 0u) << failed << " of " << cases.size() << " calls differ from " << QARSIM_GOLDEN_TABLE
                          << ":\n"
                          << mismatches;
}

}  // namespace
