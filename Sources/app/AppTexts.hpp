#pragma once
// The product texts that several places of the shell share: the tagline at the end of every
// window title (also the end of the website footer's default text) and the About panel's lines.
#include <QString>

namespace AppTexts {

inline constexpr const char* productName = "Quillomet";
inline constexpr const char* tagline = "Your family story, beautifully connected";
inline constexpr const char* aboutDescription =
    "Quillomet draws family trees from GEDCOM and Gramps files and lets you explore them person by person.";
inline constexpr const char* makerLine = "Made by the Quillomet developers.";
inline constexpr const char* legalNotice = "Free to use, share and adapt. Provided as is, without warranty.";

// "<tree title, or Family Tree> — Quillomet • <tagline>"; `treeTitle` none: nothing loaded.
QString windowTitle(const QString* treeTitle);

}  // namespace AppTexts
