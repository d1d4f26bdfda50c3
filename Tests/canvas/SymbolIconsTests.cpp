// Every symbol the program names has an icon, with or without an icon theme.
#include <string>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/SymbolIcons.hpp"

namespace {

// Pixels with at least some ink.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 40 ? 1 : 0;
    return count;
}

// Runs a block with a theme that has no icons, as on a desktop without an icon theme.
class WithoutIconTheme {
public:
    WithoutIconTheme() : previous_(QIcon::themeName())
    {
        QIcon::setThemeName(QStringLiteral("quillomet-no-such-theme"));
    }
    ~WithoutIconTheme() { QIcon::setThemeName(previous_); }

private:
    QString previous_;
};

TEST(SymbolIcons, EverySymbolRendersWithoutAnIconTheme)
{
    const WithoutIconTheme noTheme;
    const auto& names = SymbolIcons::symbolNames();
    ASSERT_GE(names.size(), 90u);

    // A contact sheet of all symbols, for people to look at.
    const int cell = 40;
    const int columns = 10;
    QImage sheet(columns * cell, static_cast<int>((names.size() + columns - 1) / columns) * cell,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);

    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(names[i]);
        const QIcon icon = SymbolIcons::icon(names[i]);
        ASSERT_FALSE(icon.isNull()) << name;
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << name;
        const int ink = inkedPixels(image);
        EXPECT_GT(ink, 20) << name << " draws almost nothing";
        EXPECT_LT(ink, 32 * 32 * 9 / 10) << name << " is a filled square, not a drawing";
        icon.paint(&sheetPainter,
                   QRect(static_cast<int>(i % columns) * cell + 4, static_cast<int>(i / columns) * cell + 4, 32, 32));
    }
    sheetPainter.end();
#ifdef QUILLOMET_TEST_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));
    sheet.save(QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/symbols.png"));
#endif
}

TEST(SymbolIcons, UnknownNamesGiveNoIconAndTintingKeepsKnockOuts)
{
    EXPECT_TRUE(SymbolIcons::icon("no.such.symbol").isNull());
    EXPECT_TRUE(SymbolIcons::icon("").isNull());
    EXPECT_TRUE(SymbolIcons::icon("star.fil").isNull());
    EXPECT_TRUE(SymbolIcons::tintedPixmap("no.such.symbol", 16, 1.0, Qt::red).isNull());

    // The warning triangle is red with its exclamation mark cut out: the middle of the mark
    // stays clear while the triangle around it is red.
    const QImage triangle = SymbolIcons::tintedPixmap("exclamationmark.triangle.fill", 64, 1.0, QColor(220, 0, 0))
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(triangle.size(), QSize(64, 64));
    const QRgb body = triangle.pixel(14, 52);
    EXPECT_GT(qAlpha(body), 200);
    EXPECT_GT(qRed(body), 180);
    EXPECT_LT(qGreen(body), 40);
    EXPECT_LT(qAlpha(triangle.pixel(32, 30)), 60) << "the exclamation mark is see-through";

    // The pixmap follows the device pixel ratio.
    const QPixmap sharp = SymbolIcons::tintedPixmap("star.fill", 11, 2.0, Qt::blue);
    EXPECT_EQ(sharp.size(), QSize(22, 22));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(SymbolIcons, ThemeIconsAreUsedWhereTheThemeHasThem)
{
    // Symbols mapped to a standard name come from a theme that provides that name.
    // As on a desktop session; the offscreen test platform searches no system folders.
    const QString previous = QIcon::themeName();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(searchPaths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (!QIcon::hasThemeIcon(QStringLiteral("zoom-in"))) {
        QIcon::setThemeName(previous);
        QIcon::setThemeSearchPaths(searchPaths);
        GTEST_SKIP() << "no Adwaita icon theme on this machine";
    }
    EXPECT_EQ(SymbolIcons::themeName("plus.magnifyingglass"), "zoom-in");
    EXPECT_EQ(SymbolIcons::icon("plus.magnifyingglass").name(), QStringLiteral("zoom-in"));
    // A symbol without a standard counterpart is still our own drawing.
    EXPECT_EQ(SymbolIcons::themeName("person.3.sequence"), "");
    EXPECT_FALSE(SymbolIcons::icon("person.3.sequence").isNull());
    QIcon::setThemeName(previous);
    QIcon::setThemeSearchPaths(searchPaths);
}

}  // namespace
