/*
 * Runs one background thread that accepts a connection, completes the TLS handshake, records the
 * request and writes the handler's answer, one connection at a time. The handler therefore runs on
 * that thread, not on the test's. Clients must be given certPem() as their trust file and base()
 * as their address before they can connect.
 */
#pragma once
// A loopback HTTPS service for the client tests: 127.0.0.1 on a random port, a fresh self-signed
// certificate the client is told to trust, and a scripted answer per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <random>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

struct TestCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pem;
  // The object owns two raw OpenSSL pointers, and a copy would free them twice.
  TestCert(const TestCert&) = delete;
  TestCert() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    // The mask keeps the random serial number within 31 bits and so never negative.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(std::random_device{}() & 0x7fffffff));
    // Starts a minute in the past, so a small clock difference does not make the certificate not
    // yet valid; it expires after an hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes after every field and extension is set, since the signature covers them.
    X509_sign(cert, key, EVP_sha256());
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    // The memory belongs to the BIO, so the text is copied out before the BIO is freed.
    pem.assign(p, size_t(n));
    BIO_free(b);
  }
  ~TestCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

class FakeService {
public:
  // Maps the request text (headers and body) to the whole raw answer; empty: never answer.
  using Handler = std::function<std::string(const std::string& request)>;

  explicit FakeService(Handler handler) : handler_(std::move(handler)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert_.cert);
    SSL_CTX_use_PrivateKey(ctx_, cert_.key);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because the loop uses the socket and the TLS context at once.
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeService() {
    // The thread must have ended before the socket is closed and the context freed, as it uses
    // both.
    stop_ = true;
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::string& certPem() const { return cert_.pem; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }

  static std::string answer(const std::string& statusLine, const std::string& body) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

private:
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 50 ms, so the loop notices stop_ soon even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      serve(c);
      ::close(c);
    }
  }
  void serve(int c) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    // A client that rejects the certificate fails here, so its connection leaves no entry in
    // requests().
    if (SSL_accept(ssl) == 1) {
      std::string req;
      char buf[4096];
      // Stops at the blank line after the headers or at about 64 KiB. Body bytes are included only
      // if they arrived in the same reads.
      while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, size_t(n));
      }
      {
        // Recorded before the handler runs, so a request that is never answered still shows up.
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(req);
      }
      const std::string out = handler_(req);
      // An empty answer holds the connection open until the service is destroyed, and no other
      // connection is served meanwhile.
      if (out.empty()) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        SSL_write(ssl, out.data(), int(out.size()));
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
  }

  TestCert cert_;
  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

}  // namespace apptest
