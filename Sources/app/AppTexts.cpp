/*
 * Puts a window title together; a null title becomes "Family Tree", an empty one stays empty.
 */
#include "app/AppTexts.hpp"

namespace AppTexts {

QString windowTitle(const QString* treeTitle)
{
    const QString first = treeTitle ? *treeTitle : QStringLiteral("Family Tree");
    return first + QStringLiteral(" \u2014 Quillomet \u2022 ") + QString::fromUtf8(tagline);
}

}  // namespace AppTexts
