// Text from outside into UTF-8, which the sidecars, the BIDS files and cairo want: the
// program writes identifiers byte for byte as typed, 8-bit text read as ISO 8859-1;
// paths and messages may already be UTF-8.
#pragma once

#include <string>

// `text` with each byte taken as its ISO 8859-1 character, in UTF-8.
inline std::string latin1_to_utf8(const std::string &text) {
    std::string utf8;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
inline bool is_utf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80         ? 1
                        : (byte >> 5) == 6  ? 2
                        : (byte >> 4) == 14 ? 3
                        : (byte >> 3) == 30 ? 4
                                            : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && byte < 0xC2))
            return false;
        unsigned code = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// `text` as it is where it is UTF-8 already, read as ISO 8859-1 otherwise.
inline std::string utf8_or_latin1(const std::string &text) {
    return is_utf8(text) ? text : latin1_to_utf8(text);
}

// `text` with each byte taken as its Windows-1252 character (what Windows calls ANSI in
// western Europe: ISO 8859-1 with printable characters in 0x80-0x9F), in UTF-8. The five
// bytes Windows-1252 leaves undefined are taken as their ISO 8859-1 control characters.
inline std::string windows1252_to_utf8(const std::string &text) {
    // 0x80..0x9F as Unicode code points (0 where undefined: the byte's own value)
    static const unsigned short high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string utf8;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        unsigned code = byte >= 0x80 && byte < 0xA0 && high[byte - 0x80] ? high[byte - 0x80] : byte;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}
