#pragma once
// The HTTP transfers of the cloud exchange, through libcurl: HTTPS with TLS 1.2 or later and
// verification, connect and total time-outs and size caps. Plain HTTP is accepted only for
// loopback hosts (the tests' fake service).
#include <functional>
#include <string>

namespace ov::cloud {

// The back-end API base ("https://.../"): OV_CLOUD_API_BASE when set, else the product setting.
std::string apiBase();
void setApiBaseOverride(const std::string& base);  // empty restores the setting
// Where the setting comes from (the application's server mode); none gives production.
void setApiBaseSource(std::function<std::string()> source);

// True for an https address, or an http one on a loopback host.
bool allowedUrl(const std::string& url);

// GET url into path (written to a sibling and renamed); false on any failure, path untouched.
bool downloadToFile(const std::string& url, const std::string& path, long timeoutMs, size_t maxBytes);
// POST of the image upload form; the reply body on success.
bool postImage(const std::string& url, const std::string& imagePath, const std::string& token, std::string& reply,
               long timeoutMs);

}  // namespace ov::cloud
