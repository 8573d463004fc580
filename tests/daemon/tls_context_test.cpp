#include "daemon/config_store.h"
#include "daemon/tls_context.h"

#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>

using test_support::read_file;
using test_support::run_capture;
using test_support::TempDir;
using test_support::entries_in;
using test_support::mode_of;
using test_support::write_file;

namespace {

const char kHello[] = "hello over tls\n";

// Serves every connection that arrives with the given context: handshake,
// read the request head, answer a small HTTP response, close.
class TlsServer {
public:
    explicit TlsServer(SSL_CTX* ctx) : ctx_(ctx), socket_(true)
    {
        // A client that refuses the certificate hangs up before the answer.
        signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this] { serve(); });
    }
    ~TlsServer()
    {
        stop_ = true;
        thread_.join();
    }
    int port() const { return socket_.port; }
    int handshakes() const { return handshakes_; }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p = {socket_.fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(socket_.fd, nullptr, nullptr);
            if (c < 0)
                continue;
            timeval tv = {5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1) {
                handshakes_++;
                std::string head;
                char buf[512];
                int n;
                while (head.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0)
                    head.append(buf, n);
                std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(std::strlen(kHello)) + "\r\n\r\n" + kHello;
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(c);
        }
    }

    SSL_CTX* ctx_;
    test_support::LoopbackSocket socket_;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

std::string node_name()
{
    utsname u;
    return uname(&u) == 0 ? u.nodename : "";
}

// The IPv4 addresses of every interface but the loopback one.
std::set<std::string> interface_addresses()
{
    std::set<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || std::strcmp(i->ifa_name, "lo") == 0)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        out.insert(text);
    }
    freeifaddrs(list);
    return out;
}

std::string curl(const std::string& args)
{
    std::string out;
    int rc = run_capture("curl -sS --max-time 10 " + args + " 2>&1", &out);
    return rc == 0 ? out : "curl failed (" + std::to_string(rc) + "): " + out;
}

// s_client's verdict: the protocol it agreed, or its failure text.
std::string s_client(int port, const std::string& options)
{
    std::string out;
    run_capture("openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + options +
                    " -brief </dev/null 2>&1",
                &out);
    return out;
}

X509* read_certificate(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return nullptr;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    return cert;
}

}  // namespace

TEST(PemPassphraseCallback, NeedsRoomForTheNul)
{
    struct Case {
        int size;
        int result;
    } cases[] = {{5, 0}, {1, 0}, {6, 5}, {64, 5}};
    for (const Case& c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(pem_passphrase_callback(buf, c.size, 0, const_cast<char*>("Mv9qe")), c.result);
        if (c.result > 0)
            EXPECT_STREQ(buf, "Mv9qe");
        else
            EXPECT_EQ(buf[0], 'x');
    }
}

TEST(HostIdentity, NamesThisMachine)
{
    HostIdentity host;
    EXPECT_EQ(std::string(host.get_host_name()), node_name());
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(std::string(host.get_os_text()), ("Linux " + std::string(u.release)).substr(0, 51));
}

// A first start: the file is generated, private, and its certificate names
// this machine the way clients reach it.
TEST(TlsContext, GeneratesTheCertificateFileOnFirstStart)
{
    TempDir dir;
    std::string pem = dir.file("pyv2.pem");
    time_t before = time(nullptr);
    TlsContext tls(nullptr, dir.path().c_str());
    ASSERT_NE(tls.context(), nullptr);
    EXPECT_EQ(tls.write_error(), 0);
    EXPECT_EQ(mode_of(pem), 0400);
    EXPECT_EQ(entries_in(dir.path()), 1);

    std::string text = read_file(pem);
    EXPECT_EQ(text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), 0u);
    EXPECT_NE(text.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    std::string out;
    EXPECT_EQ(run_capture("openssl pkey -in " + pem + " -passin pass:Mv9qe -noout -text 2>&1", &out), 0);
    EXPECT_NE(out.find("Private-Key: (2048 bit"), std::string::npos) << out.substr(0, 200);
    EXPECT_NE(run_capture("openssl pkey -in " + pem + " -passin pass:wrong -noout 2>/dev/null", nullptr), 0);

    ASSERT_EQ(run_capture("openssl x509 -in " + pem + " -noout -subject -nameopt compat", &out), 0);
    const std::string head = "subject=/C=US/L=Tresmont/O=QEL Pyv2/OU=Pyv2 Server";
    const std::string tail = "/CN=127.0.0.1/CN=localhost/CN=" + node_name() + "\n";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    ASSERT_GE(out.size(), head.size() + tail.size());
    ASSERT_EQ(out.compare(out.size() - tail.size(), tail.size(), tail), 0) << out;
    // Between them one CN per interface address.
    std::string middle = out.substr(head.size(), out.size() - head.size() - tail.size());
    std::set<std::string> addresses = interface_addresses();
    size_t pos = 0;
    while (pos < middle.size()) {
        ASSERT_EQ(middle.compare(pos, 4, "/CN="), 0) << middle;
        size_t next = middle.find('/', pos + 4);
        std::string cn = middle.substr(pos + 4, next == std::string::npos ? std::string::npos : next - pos - 4);
        EXPECT_EQ(addresses.count(cn), 1u) << cn;
        pos = next == std::string::npos ? middle.size() : next;
    }

    ASSERT_EQ(run_capture("openssl x509 -in " + pem + " -noout -text", &out), 0);
    for (const std::string& piece :
         {std::string("Version: 3 (0x2)"), std::string("Signature Algorithm: sha256WithRSAEncryption"),
          std::string("Netscape Cert Type: \n                SSL Server"),
          std::string("Netscape Comment: \n                Pyv2 Server"),
          std::string("IP Address:127.0.0.1, DNS:localhost, DNS:" + node_name()),
          std::string("X509v3 Key Usage: critical\n                Digital Signature, Key Encipherment"),
          std::string("X509v3 Extended Key Usage: \n                TLS Web Server Authentication")})
        EXPECT_NE(out.find(piece), std::string::npos) << piece;

    X509* cert = read_certificate(pem);
    ASSERT_NE(cert, nullptr);
    // Browsers refuse a certificate that repeats an extension.
    std::set<int> seen;
    for (int i = 0; i < X509_get_ext_count(cert); i++)
        EXPECT_TRUE(seen.insert(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert, i)))).second)
            << "repeated extension " << i;
    EXPECT_EQ(seen, (std::set<int>{NID_netscape_cert_type, NID_netscape_comment, NID_netscape_ssl_server_name,
                                   NID_subject_alt_name, NID_key_usage, NID_ext_key_usage}));
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)), 1);
    EXPECT_EQ(days, 3651);
    EXPECT_EQ(seconds, 0);
    ASN1_TIME* start = ASN1_TIME_new();
    ASN1_TIME_set(start, before - 86400);
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, start, X509_get0_notBefore(cert)), 1);
    EXPECT_EQ(days, 0);
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 60);
    ASN1_TIME_free(start);
    X509_free(cert);
}

TEST(TlsContext, CertificatesMadeTogetherHaveDifferentSerials)
{
    TempDir dir;
    ASSERT_EQ(write_certificate_file(dir.file("a.pem").c_str(), "Mv9qe"), 1);
    ASSERT_EQ(write_certificate_file(dir.file("b.pem").c_str(), "Mv9qe"), 1);
    X509* a = read_certificate(dir.file("a.pem"));
    X509* b = read_certificate(dir.file("b.pem"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a), X509_get0_serialNumber(b)), 0);
    X509_free(a);
    X509_free(b);
}

// Real clients complete a handshake with the context and accept the
// certificate by each name it carries.
TEST(TlsContext, ServesCurlAndOpensslClients)
{
    TempDir dir;
    TlsContext tls(nullptr, dir.path().c_str());
    ASSERT_NE(tls.context(), nullptr);
    std::string cert = dir.file("cert.pem");
    ASSERT_EQ(run_capture("openssl x509 -in " + dir.file("pyv2.pem") + " -out " + cert, nullptr), 0);
    TlsServer server(tls.context());
    ASSERT_GT(server.port(), 0);
    std::string port = std::to_string(server.port());

    EXPECT_EQ(curl("--cacert " + cert + " https://127.0.0.1:" + port + "/"), kHello);
    EXPECT_EQ(curl("--cacert " + cert + " --resolve localhost:" + port + ":127.0.0.1 https://localhost:" + port + "/"),
              kHello);
    std::string host = node_name();
    EXPECT_EQ(curl("--cacert " + cert + " --resolve " + host + ":" + port + ":127.0.0.1 https://" + host + ":" +
                   port + "/"),
              kHello);
    // A name the certificate does not carry is refused by a verifying client.
    EXPECT_NE(curl("--cacert " + cert + " --resolve other.example:" + port + ":127.0.0.1 https://other.example:" +
                   port + "/"),
              kHello);

    EXPECT_NE(s_client(server.port(), "-tls1_2").find("Protocol version: TLSv1.2"), std::string::npos);
    EXPECT_NE(s_client(server.port(), "-tls1_3").find("Protocol version: TLSv1.3"), std::string::npos);
    std::string old = s_client(server.port(), "-tls1_1 -cipher DEFAULT@SECLEVEL=0");
    EXPECT_EQ(old.find("Protocol version"), std::string::npos) << old;
    EXPECT_NE(old.find("alert protocol version"), std::string::npos) << old;

    // TLS 1.2 agrees only forward-secret AEAD suites.
    struct Suite {
        const char* name;
        bool agreed;
    };
    const Suite suites[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"ECDHE-RSA-AES128-SHA256", false},  // CBC
        {"ECDHE-RSA-AES256-SHA", false},     // CBC
        {"AES128-GCM-SHA256", false},        // RSA key exchange: no forward secrecy
        {"DHE-RSA-AES128-GCM-SHA256", false},
    };
    for (const Suite& suite : suites) {
        std::string out = s_client(server.port(), std::string("-tls1_2 -cipher ") + suite.name);
        EXPECT_EQ(out.find(std::string("Ciphersuite: ") + suite.name) != std::string::npos, suite.agreed)
            << suite.name << ": " << out;
    }
    // A client offering the suites in the reverse order gets the server's
    // first choice.
    std::string reverse = s_client(server.port(), "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305:"
                                                  "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_NE(reverse.find("Ciphersuite: ECDHE-RSA-AES128-GCM-SHA256"), std::string::npos) << reverse;
}

// A certificate file written by a start that was killed before renaming it
// is removed by the next one; other files beside it stay.
TEST(TlsContext, RemovesTheTemporaryFileOfAnInterruptedWrite)
{
    TempDir dir;
    const char* stale[] = {"pyv2.pem.tmp-a1B2c3", "pyv2.pem.tmp-zzzzzz"};
    const char* kept[] = {"pyv2.pem.tmp-abc", "pyv2.pem.tmp-abcdefg", "pyv2.pem.backup", "pyv2.conf.tmp-a1B2c3"};
    for (const char* name : stale)
        write_file(dir.file(name), "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
    for (const char* name : kept)
        write_file(dir.file(name), "kept\n");
    ASSERT_EQ(symlink(dir.file("pyv2.pem.backup").c_str(), dir.file("pyv2.pem.tmp-link00").c_str()), 0);
    TlsContext tls(nullptr, dir.path().c_str());
    ASSERT_NE(tls.context(), nullptr);
    for (const char* name : stale)
        EXPECT_NE(access(dir.file(name).c_str(), F_OK), 0) << name;
    for (const char* name : kept)
        EXPECT_EQ(read_file(dir.file(name)), "kept\n") << name;
    struct stat st;
    EXPECT_EQ(lstat(dir.file("pyv2.pem.tmp-link00").c_str(), &st), 0);
}

// A file made by an older version: 1024-bit key, MD5 signature. It is loaded
// rather than failing the start, and still serves clients.
TEST(TlsContext, LoadsAWeakStoredCertificate)
{
    TempDir dir;
    std::string made;
    ASSERT_EQ(run_capture("cd " + dir.path() +
                              " && openssl req -x509 -newkey rsa:1024 -md5 -keyout key.pem -out cert.pem -days 30"
                              " -subj /CN=old -passout pass:Mv9qe 2>&1 && cat key.pem cert.pem > pyv2.pem"
                              " && rm key.pem cert.pem",
                          &made),
              0)
        << made;
    std::string before = read_file(dir.file("pyv2.pem"));
    TlsContext tls(nullptr, dir.path().c_str());
    ASSERT_NE(tls.context(), nullptr);
    EXPECT_EQ(read_file(dir.file("pyv2.pem")), before);
    TlsServer server(tls.context());
    EXPECT_EQ(curl("-k https://127.0.0.1:" + std::to_string(server.port()) + "/"), kHello);
    EXPECT_NE(s_client(server.port(), "").find("CONNECTION ESTABLISHED"), std::string::npos);
}

TEST(TlsContext, ExistingFilesAreLoadedOrRefusedButNeverReplaced)
{
    TempDir source;
    ASSERT_EQ(write_certificate_file(source.file("good.pem").c_str(), "Mv9qe"), 1);
    ASSERT_EQ(write_certificate_file(source.file("other-pass.pem").c_str(), "another"), 1);
    struct Case {
        const char* name;
        std::string content;
        bool loads;
    } cases[] = {
        {"stored", read_file(source.file("good.pem")), true},
        {"not pem", "this is not a certificate\n", false},
        {"empty", "", false},
        {"other pass phrase", read_file(source.file("other-pass.pem")), false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string pem = dir.file("pyv2.pem");
        write_file(pem, c.content);
        chmod(pem.c_str(), 0644);
        TlsContext tls(nullptr, dir.path().c_str());
        EXPECT_EQ(tls.context() != nullptr, c.loads) << c.name;
        EXPECT_EQ(tls.write_error(), 0) << c.name;  // nothing was written
        EXPECT_EQ(read_file(pem), c.content) << c.name;
        EXPECT_EQ(mode_of(pem), 0400) << c.name;
        EXPECT_EQ(entries_in(dir.path()), 1) << c.name;
    }
}

// A certificate of a first start that cannot be written gives no context,
// leaves nothing, and tells the reason of the write that failed: the file
// could not be created, or the disk had no room for all of it.
TEST(TlsContext, CertificateThatCannotBeWrittenTellsWhy)
{
    TempDir dir;
    std::string missing = dir.file("no-such-dir");
    {
        TlsContext tls(nullptr, missing.c_str());
        EXPECT_EQ(tls.context(), nullptr);
        EXPECT_EQ(tls.write_error(), ENOENT);
        EXPECT_EQ(entries_in(dir.path()), 0);
    }
    test_support::FileSizeLimit limit(1000);  // a key and certificate take about 3 KB
    ASSERT_TRUE(limit.set());
    TlsContext tls(nullptr, dir.path().c_str());
    EXPECT_EQ(tls.context(), nullptr);
    EXPECT_EQ(tls.write_error(), EFBIG);
    EXPECT_EQ(entries_in(dir.path()), 0);
}
