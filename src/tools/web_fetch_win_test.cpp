// HTTPS pages through the system's client (WinHTTP) against real TLS servers
// on loopback: testing/https/start_https.sh (a CTest fixture on the host)
// makes a test CA and server certificates with openssl and serves a page with
// Python's ssl module. The test CA is put into the current user's root store
// for the duration of a test only; the product has no way to skip the check.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/files.h"
#include "base/win_include.h"
#include "tools/web_fetch.h"

#include <wincrypt.h>

namespace {

class HttpsPages : public testing::Test {
 protected:
  void SetUp() override {
    std::ifstream ports(AGENT_HTTPS_DIR "/ports");
    if (!(ports >> trusted_ >> untrusted_)) {
      GTEST_SKIP() << "no HTTPS servers in " << AGENT_HTTPS_DIR << " (run through ctest, which starts them)";
    }
    const Result<std::string> ca = ReadFileBytes(AGENT_HTTPS_DIR "/ca.der");
    ASSERT_TRUE(ca.ok()) << ca.error();
    ca_ = *ca;
  }

  void TearDown() override { Distrust(); }

  // The test CA in the current user's root store (Wine asks nothing; Windows
  // would ask the user to confirm).
  void Trust() {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(store_, nullptr) << GetLastError();
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING,
                                                 reinterpret_cast<const BYTE*>(ca_.data()),
                                                 static_cast<DWORD>(ca_.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 &added_))
        << GetLastError();
    // Written through to where the system's chain engine reads the store from.
    ASSERT_TRUE(CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr)) << GetLastError();
  }

  void Distrust() {
    if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
    if (added_ && store_) CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    added_ = nullptr;
    if (store_) CertCloseStore(store_, 0);
    store_ = nullptr;
  }

  // By name: Wine matches a certificate's DNS names but not its IP addresses.
  std::string Page(int port) const { return "https://localhost:" + std::to_string(port) + "/secure.html"; }

  int trusted_ = 0;
  int untrusted_ = 0;

 private:
  std::string ca_;
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

constexpr const char* kSecureText =
    "Secure page Over TLS Read through the system's HTTPS client & its certificate store.";

TEST_F(HttpsPages, ReadsAPageWhoseCertificateTheSystemTrusts) {
  Trust();
  const WebText page = FetchWebText(Page(trusted_));
  EXPECT_EQ(page.error, "");
  EXPECT_EQ(page.text, kSecureText);
}

// (The system's chain engine keeps the root store it read first for the rest
// of the process, so a CA taken out again cannot be tested here.)
TEST_F(HttpsPages, RefusesCertificatesNoOneTrustsAndSaysWhy) {
  Trust();
  // Signed by a CA that is in no store.
  const WebText stranger = FetchWebText(Page(untrusted_));
  EXPECT_EQ(stranger.text, "");
  EXPECT_NE(stranger.error.find("certificate"), std::string::npos) << stranger.error;
  EXPECT_NE(stranger.error.find("localhost:" + std::to_string(untrusted_)), std::string::npos) << stranger.error;
}

}  // namespace
