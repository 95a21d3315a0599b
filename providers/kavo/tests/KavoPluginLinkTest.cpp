// Catches a plug-in built from the wrong pieces: one that needs OpenSSL (only
// the simulated engine and the tests may) or carries the management client
// wrappers, which belong to the brand-identity plug-in alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The standard output of a shell command line.
std::string Output(const std::string& line) {
    std::string out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

const std::string kPlugin = KAVO_PLUGIN_PATH;

TEST(KavoPluginLinkTest, NeedsNoOpenSsl) {
    const std::string dynamic = Output("readelf -d " + kPlugin);
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << "readelf gave no dynamic section";
    EXPECT_EQ(dynamic.find("libcrypto"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libssl"), std::string::npos) << dynamic;
    const std::string symbols = Output("nm " + kPlugin);
    ASSERT_NE(symbols.find("ProviderApiCreate"), std::string::npos) << "nm gave no symbols";
    for (const char* openssl : {" EVP_", " X509_", " ECDSA_", " OPENSSL_"})
        EXPECT_EQ(symbols.find(openssl), std::string::npos) << openssl;
}

TEST(KavoPluginLinkTest, CarriesThePlatformIdCommandsButNoManagementWrappers) {
    const std::string symbols = Output("nm -C " + kPlugin);
    EXPECT_NE(symbols.find("EngKavoSignData"), std::string::npos);
    EXPECT_EQ(symbols.find("EngMgmt"), std::string::npos);
}

}  // namespace
