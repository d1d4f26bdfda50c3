#pragma once
// Text between UTF-8 and the other encodings that files come in, on ICU converters. Encodings
// are named as ICU names them: "UTF-16LE", "UTF-32BE", "ISO-8859-1", "windows-1252",
// "macintosh", ... The Unicode encodings with a byte order in their name neither drop nor add a
// byte-order mark: a mark in the bytes is the character U+FEFF in the text, and back.
#include <optional>
#include <string>
#include <string_view>

namespace TextTranscoding {

// `bytes` in `encoding` as UTF-8, into `out` (its content replaced). Strict: a malformed or
// truncated sequence, a byte sequence with no character in the encoding, or an encoding ICU
// does not know fails the whole conversion (false; `out` then holds nothing of use), never a
// replacement character, so that the caller can try another encoding.
bool toUtf8(std::string_view bytes, const char* encoding, std::string& out);

// The same, lenient: a malformed, truncated or unmappable sequence becomes U+FFFD and the rest
// is still read. For a look at text that may be damaged (the first bytes of a file, to tell its
// format). Empty when ICU does not know the encoding.
std::string toUtf8Lenient(std::string_view bytes, const char* encoding);

// Whether `bytes` are strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut short.
bool isValidUtf8(std::string_view bytes);

// UTF-8 `text` in `encoding`. A character the encoding cannot hold is written as the decimal
// XML character reference of its code point ("&#321;", one reference also beyond U+FFFF;
// invisible characters such as U+200D are kept this way too), so the result is only meant for
// XML text and attribute values. Malformed UTF-8 is taken as
// U+FFFD. Nothing when ICU does not know the encoding or cannot convert (out of memory).
std::optional<std::string> fromUtf8ForXML(std::string_view text, const char* encoding);

}  // namespace TextTranscoding
