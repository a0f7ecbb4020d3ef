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
