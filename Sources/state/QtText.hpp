#pragma once
// Where the core's text meets Qt: the core holds text as UTF-8 bytes (std::string), Qt code as
// QString. Every conversion of core text for a widget, a model or a setting goes through here.
#include <QString>

#include <string_view>

// UTF-8 bytes as a QString; bytes that are not UTF-8 become U+FFFD.
inline QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
