#pragma once
#include <clocale>
#include <locale.h>

namespace ov::platform {

// Makes the C locale the calling thread's locale for the scope's life, so that printf-style
// number formatting and parsing write and read "6.0" whatever locale the host process has set
// ("6,0" under a German one). Thread-local: other threads keep theirs.
class CLocaleScope {
public:
    CLocaleScope() : m_saved(cLocale() ? uselocale(cLocale()) : locale_t(nullptr)) {}
    ~CLocaleScope() {
        if (m_saved) uselocale(m_saved);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

    // The process's one C locale object, made on first use.
    static locale_t cLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return c;
    }

private:
    locale_t m_saved;
};

} // namespace ov::platform
