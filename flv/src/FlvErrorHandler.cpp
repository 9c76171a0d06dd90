#include "FlvErrorHandler.h"

#include "FlvText.h"

CFlvErrorHandler::~CFlvErrorHandler() = default;

void CFlvErrorHandler::AddError(const std::wstring& message, const std::wstring& code,
                                const CFlvErrorHandler* source)
{
    if (!m_lists) {
        m_lists = std::make_unique<Lists>();
    }
    if (source && source != this && source->m_lists) {
        const Lists& from = *source->m_lists;
        m_lists->messages.insert(m_lists->messages.end(), from.messages.begin(), from.messages.end());
        m_lists->codes.insert(m_lists->codes.end(), from.codes.begin(), from.codes.end());
    }
    m_lists->messages.push_back(message);
    m_lists->codes.push_back(code);
}

void CFlvErrorHandler::AddSystemError(const char* utf8Message, int errorNumber)
{
    AddError(flvtext::Localize(utf8Message), std::to_wstring(errorNumber));
}

void CFlvErrorHandler::AddCheckError(const char* utf8Message, const CFlvErrorHandler* source)
{
    AddError(flvtext::Localize(utf8Message), std::wstring(), source);
}

std::wstring CFlvErrorHandler::GetErrorMessage(int index) const
{
    const std::wstring* e = m_lists ? Entry(m_lists->messages, index) : nullptr;
    return e ? *e : std::wstring();
}

std::wstring CFlvErrorHandler::GetErrorCode(int index) const
{
    const std::wstring* e = m_lists ? Entry(m_lists->codes, index) : nullptr;
    return e ? *e : std::wstring();
}

int CFlvErrorHandler::GetErrorCount() const
{
    return m_lists ? static_cast<int>(m_lists->messages.size()) : 0;
}

const std::wstring* CFlvErrorHandler::Entry(const std::vector<std::wstring>& list, int index) const
{
    if (list.empty()) {
        return nullptr;
    }
    if (index == -1) {
        return &list.back();
    }
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        return nullptr;
    }
    return &list[static_cast<size_t>(index)];
}
