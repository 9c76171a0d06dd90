#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets the three locale variables for one test and puts the old values back afterwards.
class CLocaleGuard {
public:
    // A null value unsets the variable.
    CLocaleGuard(const char* lcAll, const char* lcMessages, const char* lang)
    {
        for (int i = 0; i < 3; ++i) {
            const char* old = std::getenv(kNames[i]);
            m_saved[i] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        Set(0, lcAll);
        Set(1, lcMessages);
        Set(2, lang);
    }
    explicit CLocaleGuard(const char* lang) : CLocaleGuard(nullptr, nullptr, lang) {}
    ~CLocaleGuard()
    {
        for (int i = 0; i < 3; ++i) {
            Set(i, m_saved[i] ? m_saved[i]->c_str() : nullptr);
        }
    }
    CLocaleGuard(const CLocaleGuard&) = delete;
    CLocaleGuard& operator=(const CLocaleGuard&) = delete;

private:
    static void Set(int i, const char* value)
    {
        if (value != nullptr) {
            setenv(kNames[i], value, 1);
        } else {
            unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[3];
};

constexpr const char* kJapanese = "ja_JP.UTF-8";
constexpr const char* kEnglish = "en_US.UTF-8";
