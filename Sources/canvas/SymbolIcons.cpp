/*
 * Turns symbol names into icons and single-colour pixmaps. A name is looked up by bisection in a
 * sorted compile-time table, and an unknown name ends there with an empty result. A known one
 * leads either to the desktop theme, with our own drawing as fallback, or straight to an SVG from
 * the Qt resources that renderTinted rasterises and recolours. Two routes reach that renderer: the
 * icon engine takes its colour from the application palette at each request, while tintedPixmap
 * takes the caller's colour and keeps results in a static cache without a lock, so calls belong on
 * the GUI thread.
 */
#include "canvas/SymbolIcons.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

// Outside any namespace, as Q_INIT_RESOURCE requires; linking the static library drops the
// resource's registration unless something refers to it.
static void initSymbolResources()
{
    // The argument is the base name of the resource collection, not a path, and has to match the
    // name it is built under, or the program does not link.
    Q_INIT_RESOURCE(symbols);
}

namespace {

// Both views refer to string literals, so a symbol or theme name handed out from the table stays
// valid for the whole run.
struct Entry {
    std::string_view symbol;
    std::string_view theme;  // freedesktop icon name, or empty
};

// Alphabetical by symbol. A theme name only where the standard icon means the same thing.
constexpr std::array entries{
    Entry{"arrow.down.doc", "document-open"},
    Entry{"arrow.down.doc.fill", "document-open"},
    Entry{"arrow.right.circle.fill", ""},
    Entry{"arrow.turn.right.down", ""},
    Entry{"arrow.turn.right.up", ""},
    Entry{"arrow.up.arrow.down", ""},
    Entry{"arrow.up.left.and.arrow.down.right", "zoom-fit-best"},
    Entry{"arrow.uturn.backward", "edit-undo"},
    Entry{"arrow.uturn.forward", "edit-redo"},
    Entry{"asterisk", ""},
    Entry{"book.closed.fill", ""},
    Entry{"calendar", "x-office-calendar"},
    Entry{"calendar.badge.clock", ""},
    Entry{"calendar.badge.exclamationmark", ""},
    Entry{"chart.bar.doc.horizontal", ""},
    Entry{"chart.line.uptrend.xyaxis", ""},
    Entry{"checklist", ""},
    Entry{"checkmark", ""},
    Entry{"checkmark.circle", ""},
    Entry{"checkmark.circle.fill", ""},
    Entry{"checkmark.seal.fill", ""},
    Entry{"checkmark.shield.fill", "security-high"},
    Entry{"chevron.backward", "go-previous"},
    Entry{"chevron.down", ""},
    Entry{"chevron.forward", "go-next"},
    Entry{"chevron.right", ""},
    Entry{"cross", ""},
    Entry{"doc.badge.gearshape", ""},
    Entry{"doc.on.doc", "edit-copy"},
    Entry{"doc.text", "text-x-generic"},
    Entry{"doc.text.fill", "text-x-generic"},
    Entry{"exclamationmark.circle", ""},
    Entry{"exclamationmark.triangle.fill", "dialog-warning"},
    Entry{"externaldrive.fill", "drive-harddisk"},
    Entry{"eye", ""},
    Entry{"figure.dress.line.vertical.figure", ""},
    Entry{"figure.stand", ""},
    Entry{"folder", "folder"},
    Entry{"gauge.with.dots.needle.bottom.50percent", ""},
    Entry{"gearshape", "preferences-system"},
    Entry{"gearshape.fill", "preferences-system"},
    Entry{"globe", ""},
    Entry{"hand.raised.fill", ""},
    Entry{"heart.text.square", ""},
    Entry{"heart.text.square.fill", ""},
    Entry{"hourglass", ""},
    Entry{"house.fill", "go-home"},
    Entry{"info.circle", "dialog-information"},
    Entry{"info.circle.fill", "dialog-information"},
    Entry{"line.3.horizontal.decrease.circle", ""},
    Entry{"line.3.horizontal.decrease.circle.fill", ""},
    Entry{"link", "insert-link"},
    Entry{"list.number", ""},
    Entry{"macwindow", ""},
    Entry{"magnifyingglass", "system-search"},
    Entry{"map", ""},
    Entry{"map.fill", ""},
    Entry{"mappin.and.ellipse", ""},
    Entry{"mappin.slash", ""},
    Entry{"minus.circle", "list-remove"},
    Entry{"minus.magnifyingglass", "zoom-out"},
    Entry{"note.text", ""},
    Entry{"paintpalette", ""},
    Entry{"paintpalette.fill", ""},
    Entry{"pencil.circle.fill", ""},
    Entry{"person.2.badge.gearshape", ""},
    Entry{"person.2.fill", ""},
    Entry{"person.2.slash", ""},
    Entry{"person.3.sequence", ""},
    Entry{"person.crop.circle", ""},
    Entry{"person.crop.circle.badge.questionmark", ""},
    Entry{"person.fill", ""},
    Entry{"plus", "list-add"},
    Entry{"plus.magnifyingglass", "zoom-in"},
    Entry{"printer", "document-print"},
    Entry{"printer.fill", "document-print"},
    Entry{"rectangle.split.3x1", ""},
    Entry{"rectangle.stack", ""},
    Entry{"safari", "web-browser"},
    Entry{"shield.lefthalf.filled.trianglebadge.exclamationmark", "security-low"},
    Entry{"sidebar.trailing", ""},
    Entry{"slash.circle", ""},
    Entry{"slider.horizontal.3", ""},
    Entry{"square.and.arrow.down", "document-save"},
    Entry{"square.and.pencil", ""},
    Entry{"star", ""},
    Entry{"star.circle", ""},
    Entry{"star.circle.fill", ""},
    Entry{"star.fill", ""},
    Entry{"tag.fill", ""},
    Entry{"text.alignleft", "format-justify-left"},
    Entry{"text.quote", ""},
    Entry{"trash", "user-trash"},
    Entry{"tree", ""},
    Entry{"tree.fill", ""},
    Entry{"viewfinder", ""},
    Entry{"xmark", "window-close"},
    Entry{"xmark.circle", ""},
    Entry{"xmark.circle.fill", ""},
    Entry{"xmark.octagon.fill", "dialog-error"},
};

// The order is plain character order, in which a dot sorts before letters: "map", "map.fill",
// "mappin.slash". A new row in the wrong place stops the build here instead of making some lookups
// fail at run time.
static_assert(std::is_sorted(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.symbol < b.symbol; }),
              "the symbol table is searched by bisection");

// Gives the table row of a symbol, or null. The row lives in a constant array, so the pointer
// never dangles.
const Entry* findEntry(std::string_view symbol)
{
    const auto it = std::lower_bound(entries.begin(), entries.end(), symbol,
                                     [](const Entry& entry, std::string_view name) { return entry.symbol < name; });
    // lower_bound gives the first row not less than the name, which need not be a match: "star.f"
    // lands on "star.fill" and is refused by the comparison. A name after the last row gives
    // end(), which must be tested before it is dereferenced.
    if (it == entries.end() || it->symbol != symbol)
        return nullptr;
    return &*it;
}

// Builds ":/symbols/map.fill.svg" from "map.fill". The length is passed along because a
// string_view need not end in a null character.
QString resourcePath(std::string_view symbol)
{
    return QStringLiteral(":/symbols/") + QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
           QStringLiteral(".svg");
}

// Our drawings use black ink and white knock-outs: black becomes the tint, white and
// transparency stay clear, and the grey of anti-aliased edges between them blends smoothly.
QImage renderTinted(const QString& path, QSize pixelSize, const QColor& color)
{
    // Not premultiplied, because the loop below writes the full tint and a separate alpha into
    // each pixel; a premultiplied format would need the colour scaled by the alpha as well.
    QImage image(pixelSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    // An unreadable drawing or an empty size gives a null image, which the callers turn into a
    // null pixmap.
    if (!renderer.isValid() || pixelSize.isEmpty())
        return {};
    {
        // The inner scope ends the painter before the loop below starts writing to the image's
        // memory directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing is stretched over the whole target, so its shape is kept only because both
        // callers ask for a square.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    }
    const QRgb tint = color.rgb();
    const int tintAlpha = color.alpha();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            const int ink = 255 - qGray(pixel);
            // Opaque mid-grey 128 has ink 127; with a tint alpha of 102 the coverage is 255 * 127
            // / 255 * 102 / 255 = 50. Opaque black gives the tint's own alpha, and white gives 0.
            const int coverage = alpha * ink / 255 * tintAlpha / 255;
            line[x] = qRgba(qRed(tint), qGreen(tint), qBlue(tint), coverage);
        }
    }
    return image;
}

// Paints one of our drawings in the palette's colour for the icon's mode, so that it follows
// light and dark palettes and greys out when disabled.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Drawing at the device's pixel ratio keeps the symbol sharp on high-density screens;
        // without a device the ratio is 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmapFor(rect.size(), ratio, mode, state);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmapFor(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return pixmapFor(size, scale, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // A symbol is square, so the shorter side decides: a request for 24 by 16 is answered with
        // 16 by 16, the same side that pixmapFor uses.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // The caller owns the copy. The path is the engine's whole state, so nothing else has to be
    // carried over.
    QIconEngine* clone() const override { return new SymbolIconEngine(path_); }
    QString key() const override { return QStringLiteral("QuillometSymbol"); }
    bool isNull() override { return false; }

private:
    // Renders afresh at each request and keeps nothing, so a changed palette shows the next time
    // the icon is asked for.
    QPixmap pixmapFor(const QSize& size, qreal ratio, QIcon::Mode mode, QIcon::State)
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        const QPalette palette = QGuiApplication::palette();
        QColor color;
        switch (mode) {
        case QIcon::Disabled:
            color = palette.color(QPalette::Disabled, QPalette::WindowText);
            break;
        case QIcon::Selected:
            color = palette.color(QPalette::Active, QPalette::HighlightedText);
            break;
        case QIcon::Normal:
        case QIcon::Active:
            color = palette.color(QPalette::Active, QPalette::WindowText);
            break;
        }
        // The side is logical and the image is in device pixels: 40 by 24 at a ratio of 1.5 gives
        // a side of 24 and an image of 36 pixels, and the ratio set on the pixmap brings it back
        // to 24 when drawn.
        const QSize pixels(qRound(side * ratio), qRound(side * ratio));
        QPixmap result = QPixmap::fromImage(renderTinted(path_, pixels, color));
        result.setDevicePixelRatio(ratio);
        return result;
    }

    QString path_;
};

}  // namespace

namespace SymbolIcons {

QIcon icon(std::string_view symbolName)
{
    const Entry* entry = findEntry(symbolName);
    if (!entry)
        return {};
    // Has to come before the first SVG is read. An unknown name has already returned and needs no
    // resources.
    initSymbolResources();
    // The QIcon takes ownership of the engine. No SVG is read until somebody asks the icon for
    // pixels.
    QIcon ownDrawing(new SymbolIconEngine(resourcePath(entry->symbol)));
    if (entry->theme.empty())
        return ownDrawing;
    // fromTheme returns the second argument when the current theme lacks the name.
    return QIcon::fromTheme(QString::fromUtf8(entry->theme.data(), static_cast<qsizetype>(entry->theme.size())),
                            ownDrawing);
}

QPixmap tintedPixmap(std::string_view symbolName, int logicalSize, qreal devicePixelRatio, const QColor& color)
{
    const Entry* entry = findEntry(symbolName);
    // Written as a negated comparison so that a NaN ratio is refused along with zero and negative
    // ones.
    if (!entry || logicalSize <= 0 || !(devicePixelRatio > 0.0))
        return {};
    initSymbolResources();
    static QHash<QString, QPixmap> cache;
    // Pixmaps must go before the application object does.
    static const bool cleanupRegistered = [] {
        // Runs when the application object is destroyed; the static flag around it makes the
        // registration happen once. The lambda can reach the cache without a capture because the
        // cache is static, and qAddPostRoutine accepts only a plain function.
        qAddPostRoutine([] { cache.clear(); });
        return true;
    }();
    Q_UNUSED(cleanupRegistered);
    // At least one pixel: size 1 at a ratio of 0.3 would otherwise round to 0 and give an empty
    // image.
    const int pixels = std::max(1, qRound(logicalSize * devicePixelRatio));
    // "star" at size 24, ratio 2 and opaque red has the key "star/48/ffff0000/2". The ratio is
    // part of it because 48 pixels can also be size 48 at ratio 1, which needs a different ratio
    // set on the pixmap.
    const QString key = QString::fromUtf8(entry->symbol.data(), static_cast<qsizetype>(entry->symbol.size())) +
                        QLatin1Char('/') + QString::number(pixels) + QLatin1Char('/') +
                        QString::number(color.rgba(), 16) + QLatin1Char('/') + QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap result = QPixmap::fromImage(renderTinted(resourcePath(entry->symbol), QSize(pixels, pixels), color));
    result.setDevicePixelRatio(devicePixelRatio);
    // A simple bound instead of tracking use: once more than 512 pixmaps are held, all are dropped
    // and the cache fills again. Pixmaps already handed out share their data and stay valid.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, result);
    return result;
}

const std::vector<std::string_view>& symbolNames()
{
    // Built at the first call and kept, so the returned reference stays valid; the views in it
    // point at the table's literals.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> result;
        result.reserve(entries.size());
        for (const Entry& entry : entries)
            result.push_back(entry.symbol);
        return result;
    }();
    return names;
}

std::string_view themeName(std::string_view symbolName)
{
    const Entry* entry = findEntry(symbolName);
    // An empty result stands both for a symbol without a theme icon and for an unknown name;
    // callers cannot tell the two apart here.
    return entry ? entry->theme : std::string_view();
}

}  // namespace SymbolIcons
