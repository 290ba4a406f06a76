#include "app/ServerUrls.h"

#include "app/Singleton.h"

// The maker's hosts are settings of the deployment; the defaults are placeholders on the
// reserved ".invalid" domain so that nothing reaches a real service by accident.
namespace util {

MultiLangTranslator::MultiLangTranslator() {
  auto en = std::make_unique<EnglishPack>();
  en->texts = {
      {"API_SERVER_URL", "https://api.orvane.invalid/"},
      {"API_SERVER_STAGE_URL", "https://api-stage.orvane.invalid/"},
      {"API_SERVER_TEST_URL", "https://api-test.orvane.invalid/"},
      {"CUMULO_SERVER_URL", "https://cumulo.orvane.invalid/za2"},
      {"CUMULO_SERVER_STAGE_URL", "https://cumulo-beta.orvane.invalid/za2"},
      {"CUMULO_SERVER_TEST_URL", "https://cumulo-beta.orvane.invalid/za2"},
      {"STAGING_APPCAST_FEED_URL", "https://download.orvane.invalid/staging/zemaZA2Appcast.xml"},
  };
  auto zh = std::make_unique<ChineseSimplifiedPack>();
  zh->texts = {
      {"API_SERVER_URL", "https://api.orvane-cn.invalid/"},
      {"API_SERVER_STAGE_URL", "https://api-stage.orvane-cn.invalid/"},
      {"API_SERVER_TEST_URL", "https://api-stagetest.orvane-cn.invalid/"},
      {"CUMULO_SERVER_URL", "https://cumulo.orvane-cn.invalid"},
      {"CUMULO_SERVER_STAGE_URL", "https://cumulo-beta.orvane-cn.invalid"},
      {"CUMULO_SERVER_TEST_URL", "https://cumulo-beta.orvane-cn.invalid"},
      {"STAGING_APPCAST_FEED_URL", "https://download.orvane-cn.invalid/staging/zemaZA2Appcast_zh-cn.xml"},
      {"Update", "\xE6\x9B\xB4\xE6\x96\xB0"},
      {"Check for update", "\xE6\xA3\x80\xE6\x9F\xA5\xE6\x9B\xB4\xE6\x96\xB0"},
  };
  packs_[English] = std::move(en);
  packs_[ChineseSimplified] = std::move(zh);
}

std::string MultiLangTranslator::translate(const std::string& key) const {
  auto p = packs_.find(language);
  if (p == packs_.end()) return key;
  auto t = p->second->texts.find(key);
  return t == p->second->texts.end() ? key : t->second;
}

}  // namespace util

namespace ov {

std::string ServerUrls::apiBase(PaymentMode mode) {
  const auto& tr = Singleton<util::MultiLangTranslator>::GetInstance();
  const std::string urls[] = {tr.translate("API_SERVER_URL"), tr.translate("API_SERVER_STAGE_URL"),
                              tr.translate("API_SERVER_TEST_URL")};
  const int i = static_cast<int>(mode);
  return (i >= 0 && i < 3) ? urls[i] : std::string();
}

std::string ServerUrls::userCenter(PaymentMode mode) {
  static const char* const urls[] = {"https://account.orvane.invalid/", "https://account-stage.orvane.invalid/",
                                     "https://account-test.orvane.invalid/"};
  const int i = static_cast<int>(mode);
  return (i >= 0 && i < 3) ? urls[i] : std::string();
}

}  // namespace ov
