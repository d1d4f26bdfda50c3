#pragma once
// The program's icons, looked up by symbol name ("person.crop.circle", "star.fill", …).
// Symbol names are data: views store and pass the names, and this table turns each into an
// icon. Where the desktop's icon theme has a fitting freedesktop icon, that one is used, so
// the program looks at home on the user's desktop; every other symbol, and every symbol on a
// desktop without a theme, is drawn from our own small monochrome drawings, tinted with the
// palette's text colour.
#include <string_view>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace SymbolIcons {

// The icon of a symbol; a null icon for a name the table does not know.
QIcon icon(std::string_view symbolName);

// Our own drawing of a symbol in one colour, `logicalSize` points square at `devicePixelRatio`,
// for glyphs that must carry a particular colour (the card's red warning, the focus star). A
// null pixmap for an unknown name. Pixmaps are cached.
QPixmap tintedPixmap(std::string_view symbolName, int logicalSize, qreal devicePixelRatio, const QColor& color);

// Every symbol name the table knows, in alphabetical order.
const std::vector<std::string_view>& symbolNames();

// The freedesktop theme name tried first for a symbol; empty when we always draw our own.
std::string_view themeName(std::string_view symbolName);

}  // namespace SymbolIcons
