#pragma once

#include <memory>
#include <string>
#include <vector>

// Collects (message, system error code) entries; the innermost failure is entry 0 and the
// most recent, outermost one is last. Entries are never removed.
class CFlvErrorHandler {
public:
    CFlvErrorHandler() = default;
    CFlvErrorHandler(const CFlvErrorHandler&) = delete;
    CFlvErrorHandler& operator=(const CFlvErrorHandler&) = delete;
    virtual ~CFlvErrorHandler();

    // Appends the entries of source (if any) first, then (message, code).
    void AddError(const std::wstring& message, const std::wstring& code,
                  const CFlvErrorHandler* source = nullptr);
    // An own stream operation failed: the code text is the decimal errno value.
    void AddSystemError(const char* utf8Message, int errorNumber);
    // A check failed, or an inner object did (source): the code text is empty.
    void AddCheckError(const char* utf8Message, const CFlvErrorHandler* source = nullptr);

    // index −1 is the last entry; an empty string when there is no such entry.
    std::wstring GetErrorMessage(int index) const;
    std::wstring GetErrorCode(int index) const;
    int GetErrorCount() const;

private:
    struct Lists {
        std::vector<std::wstring> messages;
        std::vector<std::wstring> codes;
    };
    // Made on first use: most objects of a file never fail, and there is one per tag part.
    std::unique_ptr<Lists> m_lists;

    const std::wstring* Entry(const std::vector<std::wstring>& list, int index) const;
};
