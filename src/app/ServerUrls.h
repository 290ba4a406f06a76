/*
 * Maps a PaymentMode to back-end addresses and looks texts up by key through a translator that
 * owns its language packs.
 */
#pragma once
// Back-end base addresses per environment, and the small per-language text table that holds them.
#include <memory>
#include <string>
#include <unordered_map>

namespace ov {
enum PaymentMode { Production = 0, Staging = 1, Test = 2 };

struct ServerUrls {
  static std::string apiBase(PaymentMode mode);
  static std::string userCenter(PaymentMode mode);
};
}  // namespace ov

namespace util {

enum LanguageID { English = 0, ChineseSimplified = 1 };

class LanguagePack {
public:
  virtual ~LanguagePack() = default;
  std::unordered_map<std::string, std::string> texts;
};
class EnglishPack : public LanguagePack {
public:
  ~EnglishPack() override = default;
};
class ChineseSimplifiedPack : public LanguagePack {
public:
  ~ChineseSimplifiedPack() override = default;
};

class MultiLangTranslator {
public:
  MultiLangTranslator();
  std::string translate(const std::string& key) const;

  LanguageID language = English;

private:
  // Packs are destroyed through LanguagePack pointers, which is why that class needs its virtual
  // destructor. Owning them by unique_ptr also makes the translator impossible to copy.
  std::unordered_map<int, std::unique_ptr<LanguagePack>> packs_;
};

}  // namespace util
