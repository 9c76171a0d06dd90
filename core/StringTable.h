#pragma once

#include <span>

// The compiled-in string table: the pairs of the user interface and those of the error
// catalogue. Texts are UTF-8 in the source and wide strings at run time.
namespace clipwerk::strings {

struct CTextPairRow {
    int japaneseId;   // odd; the English text has japaneseId + 1
    const wchar_t* japanese;
    const wchar_t* english;
};

// One error code and its pair; japaneseId 0 and null texts for the codes with the empty text.
struct CErrorRow {
    int code;
    int japaneseId;
    const wchar_t* japanese;
    const wchar_t* english;
};

std::span<const CTextPairRow> InterfacePairs();
// Listed codes in ascending order.
std::span<const CErrorRow> ErrorRows();

} // namespace clipwerk::strings
