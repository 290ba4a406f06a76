#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/ServerUrls.h"
#include "app/TextUtils.h"

#include <set>

using namespace apptest;

TEST(WideText, EncodesByCodePoint) {
  struct Case { std::wstring in; std::string out; };
  const Case cases[] = {{L"\u00E9", "\xC3\xA9"}, {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
                        {std::wstring(1, static_cast<wchar_t>(0x110000)), "?"}, {L"a\u20AC", "a\xE2\x82\xAC"}};
  for (const auto& c : cases) {
    std::string out = "junk";
    wstrToUtf8(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(WideText, DecodesWithReplacementMarks) {
  const wchar_t R = 0xFFFD;
  struct Case { std::string in; std::wstring out; };
  const Case cases[] = {{"\xC3\xA9", L"\u00E9"},      {"\xC3\x41", std::wstring{R, L'A'}}, {"\x80", std::wstring{R}},
                        {"\xFF", std::wstring{R}},    {"\xE2\x82", std::wstring{R}},       {"\xC3\xE2\x82\xAC", L"\u20AC"}};
  for (const auto& c : cases) EXPECT_EQ(utf8toWStr(c.in), c.out);
}

TEST(Base64, BothEncodersAgreeAndDecodeBack) {
  std::vector<std::string> inputs = {"", "a", "ab", "abc", std::string("\0\xFF\0", 3)};
  std::string big;
  for (int i = 0; i < 5000; ++i) big += static_cast<char>(i * 7);
  inputs.push_back(big);
  for (const auto& in : inputs) {
    const std::string a = crypto::Encryptor::Base64Encode(in);
    const std::string b = base64_encode(reinterpret_cast<const unsigned char*>(in.data()), static_cast<unsigned>(in.size()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), (in.size() + 2) / 3 * 4);
    EXPECT_EQ(a.find('\n'), std::string::npos);
    EXPECT_EQ(crypto::Decryptor::Base64Decode(a), in);
  }
  EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>("ab"), 2), "YWI=");
  EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>("a"), 1), "YQ==");
  EXPECT_EQ(crypto::Decryptor::Base64Decode("not base64!"), "");
}

TEST(Device, MacAddressFromNetClassFolder) {
  TempRoot t;
  MaskGuard quiet(0);
  const fs::path net = t.root / "net";
  spit(net / "lo" / "address", "00:00:00:00:00:00\n");
  spit(net / "eth0" / "address", "AA:bb:0c:00:00:01\n");
  spit(net / "eth0" / "type", "1\n");
  spit(net / "eth0" / "operstate", "down\n");
  spit(net / "wlan0" / "address", "02:00:00:00:00:02\n");
  spit(net / "wlan0" / "type", "1\n");
  spit(net / "wlan0" / "operstate", "up\n");
  EXPECT_EQ(ov::DeviceManagerLinuxImp(net.string()).getMACAddress(), "02:00:00:00:00:02");
  spit(net / "wlan0" / "operstate", "down\n");
  EXPECT_EQ(ov::DeviceManagerLinuxImp(net.string()).getMACAddress(), "aa:bb:0c:00:00:01");
  fs::remove_all(net / "eth0");
  fs::remove_all(net / "wlan0");
  EXPECT_THROW(ov::DeviceManagerLinuxImp(net.string()).getMACAddress(), ov::DeviceManager::MacAddressNotFoundException);
  EXPECT_THROW(ov::DeviceManagerLinuxImp((t.root / "none").string()).getMACAddress(),
               ov::DeviceManager::InvalidMacAddressException);
  EXPECT_THROW(ov::DeviceManagerLinuxImp().getMachineId(), ov::DeviceManager::ShoudNotBeCalledException);
}

TEST(ServerUrls, AddressesAndTranslation) {
  std::set<std::string> seen;
  for (auto m : {ov::Production, ov::Staging, ov::Test}) {
    const std::string a = ov::ServerUrls::apiBase(m), u = ov::ServerUrls::userCenter(m);
    EXPECT_EQ(a.rfind("https://", 0), 0u);
    EXPECT_EQ(a.back(), '/');
    EXPECT_EQ(u.back(), '/');
    seen.insert(a);
  }
  EXPECT_EQ(seen.size(), 3u);
  util::MultiLangTranslator tr;
  EXPECT_EQ(tr.translate("Update"), "Update");
  EXPECT_EQ(tr.translate("no such key"), "no such key");
  EXPECT_EQ(tr.translate("CUMULO_SERVER_STAGE_URL"), tr.translate("CUMULO_SERVER_TEST_URL"));
  tr.language = util::ChineseSimplified;
  EXPECT_EQ(tr.translate("Update"), "\xE6\x9B\xB4\xE6\x96\xB0");
  EXPECT_EQ(tr.translate("CUMULO_SERVER_STAGE_URL"), tr.translate("CUMULO_SERVER_TEST_URL"));
}

TEST(VersionText, ComparesComponentByComponent) {
  struct Case { const char* a; const char* b; int cmp; };
  for (Case c : {Case{"1.7", "1.6", 1}, Case{"1.6", "1.6", 0}, Case{"1.6.0", "1.6", 0}, Case{"1.10", "1.9", 1},
                 Case{"1.5.9", "1.6", -1}, Case{"", "1.6", -1}, Case{"2", "1.6", 1}, Case{"1.51", "1.5", 1},
                 Case{"1.10-beta", "1.9", 1}, Case{"1.6b", "1.6", 0}})
    EXPECT_EQ(compareVersionText(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
}
