/*
 * Turns a card's content into placed text runs and badges, then paints many such cards at a given
 * zoom. prepare() measures and places in unscaled card coordinates and keeps colours as
 * specifications; paint() resolves them against its palette and scales the result. Backgrounds
 * come from tile(), which draws a card state once over a blurred shadow from shadowImage() and
 * reuses the pixmap. Tiles are kept for one scale and pixel ratio at a time and are not keyed by
 * palette, so clearCaches() has to run when the colours change. The context menu stands apart and
 * works from copies of the card's callbacks.
 */
#include "canvas/PersonCardView.hpp"

#include "canvas/PersonDetailPanelStyle.hpp"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QFontMetricsF>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "canvas/CanvasStyle.hpp"
#include "canvas/SymbolIcons.hpp"

namespace {

using FontRole = PreparedCard::FontRole;

// The gender bar drawn in tile() spans x 4 to 8, so text starting at 14 keeps 6 clear of it;
// change the two together.
constexpr double leadingPadding = 14.0;
constexpr double trailingPadding = 8.0;
constexpr double contentRight = CardStyle::width - trailingPadding;
constexpr double nameSpacing = 4.0;
constexpr double lineSpacing = 3.0;  // between the name line and the date lines
constexpr double dateSpacing = 1.0;  // between the birth and the death line
constexpr double runSpacing = 3.0;   // between the parts of a date line
constexpr double badgeSize = 11.0;

// Texts of the tree are cut to a sane length before they are laid out.
using PanelStyle::shownText;

}  // namespace

// --- PersonCardView -----------------------------------------------------------------------

void PersonCardView::fillContextMenu(QMenu& menu) const
{
    // The handlers hold copies of the callbacks, so the menu may outlive this view. The action
    // itself is the context object, which ends the connection with the action.
    QAction* focus = menu.addAction(SymbolIcons::icon("star"), QString::fromUtf8(setFocusTitle));
    QObject::connect(focus, &QAction::triggered, focus, [callback = onSetFocus] {
        if (callback)
            callback();
    });
    QAction* details = menu.addAction(SymbolIcons::icon("info.circle"), QString::fromUtf8(showDetailsTitle));
    QObject::connect(details, &QAction::triggered, details, [callback = onSelect] {
        if (callback)
            callback();
    });
    // With neither a callback nor a reason the menu ends here, before a separator with nothing
    // under it. When both are set, the callback wins and the reason is not shown.
    if (!onEdit && !editUnavailableReason)
        return;
    menu.addSeparator();
    QAction* edit = menu.addAction(SymbolIcons::icon("square.and.pencil"), QString::fromUtf8(editTitle));
    // onEdit has two layers: the optional decides whether the entry is enabled, and the function
    // inside may still be empty, hence the second check when the action is triggered.
    if (onEdit) {
        QObject::connect(edit, &QAction::triggered, edit, [callback = *onEdit] {
            if (callback)
                callback();
        });
    } else {
        edit->setEnabled(false);
        edit->setToolTip(*editUnavailableReason);
        edit->setStatusTip(*editUnavailableReason);
        menu.setToolTipsVisible(true);
    }
}

PersonCardContent::Content PersonCardView::content(int currentYear) const
{
    return PersonCardContent::make(person, isFocus, isMarkedMissing, missingReason, currentYear);
}

// --- PreparedCard -------------------------------------------------------------------------

std::optional<QString> PreparedCard::tooltipAt(QPointF cardPoint) const
{
    for (const Badge& badge : badges) {
        // The hit area is 1.5 larger on each side, so a badge 11 wide reacts over 14. prepare()
        // sets two badges 4 apart, which leaves a gap of 1 between their areas, so a point cannot
        // hit both.
        if (badge.rect.adjusted(-1.5, -1.5, 1.5, 1.5).contains(cardPoint))
            return badge.tooltip;
    }
    return std::nullopt;
}

// --- PersonCardPainter --------------------------------------------------------------------

PersonCardPainter::PersonCardPainter()
{
    fonts_[static_cast<std::size_t>(FontRole::name)] = CanvasStyle::systemFont(13);
    fonts_[static_cast<std::size_t>(FontRole::nameBold)] = CanvasStyle::systemFont(13, QFont::Bold);
    fonts_[static_cast<std::size_t>(FontRole::small)] = CanvasStyle::systemFont(10);
    fonts_[static_cast<std::size_t>(FontRole::smallBold)] = CanvasStyle::systemFont(10, QFont::Bold);
    fonts_[static_cast<std::size_t>(FontRole::tiny)] = CanvasStyle::systemFont(9);
    fonts_[static_cast<std::size_t>(FontRole::tinyBold)] = CanvasStyle::systemFont(9, QFont::Bold);
    fonts_[static_cast<std::size_t>(FontRole::tinySemibold)] = CanvasStyle::systemFont(9, QFont::DemiBold);
    fonts_[static_cast<std::size_t>(FontRole::tinyMedium)] = CanvasStyle::systemFont(9, QFont::Medium);
    // Metrics are appended in index order, so metrics_[i] belongs to fonts_[i]; the fonts must
    // therefore be set before this.
    metrics_.reserve(fonts_.size());
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        metrics_.emplace_back(fonts_[i]);
        ascents_[i] = metrics_[i].ascent();
        heights_[i] = metrics_[i].ascent() + metrics_[i].descent();
    }
}

PreparedCard PersonCardPainter::prepare(const PersonCardContent::Content& content) const
{
    using PersonCardContent::DeathLine;
    PreparedCard card;

    struct Part {
        QString text;
        FontRole font;
        ColorSpec color;
        bool elides;  // takes what is left of the line, cut with an ellipsis
    };
    auto width = [&](FontRole role, const QString& text) { return advance(role, text); };
    auto height = [&](FontRole role) { return heights_[static_cast<std::size_t>(role)]; };
    auto ascent = [&](FontRole role) { return ascents_[static_cast<std::size_t>(role)]; };

    // The three lines, each a row of parts; the name line is laid out on its own below.
    const ColorSpec secondary{CanvasColor::secondary, 1.0};
    const ColorSpec secondaryFaint{CanvasColor::secondary, 0.8};
    std::vector<Part> birth;
    if (content.birthDate) {
        birth.push_back({QStringLiteral("*"), FontRole::smallBold, secondary, false});
        birth.push_back({shownText(*content.birthDate), FontRole::small, secondary, true});
        if (content.birthPlace)
            birth.push_back({shownText(*content.birthPlace), FontRole::tiny, secondaryFaint, true});
    } else {
        const ColorSpec color =
            content.birthUnknownMarked ? ColorSpec{CanvasColor::red, 1.0} : ColorSpec{CanvasColor::secondary, 0.6};
        birth.push_back({QStringLiteral("*"), FontRole::tinyBold, color, false});
        birth.push_back({QString::fromUtf8(PersonCardContent::unknownText),
                         content.birthUnknownMarked ? FontRole::tinySemibold : FontRole::tiny, color, false});
    }
    std::vector<Part> death;
    switch (content.deathLine) {
    case DeathLine::date:
        death.push_back({QString::fromUtf8(PersonCardContent::deathSymbol), FontRole::tinyBold, secondary, false});
        death.push_back({shownText(content.deathText), FontRole::small, secondary, true});
        if (content.deathPlace)
            death.push_back({shownText(*content.deathPlace), FontRole::tiny, secondaryFaint, true});
        break;
    case DeathLine::missing:
        death.push_back(
            {QString::fromUtf8(PersonCardContent::deathSymbol), FontRole::tinyBold, {CanvasColor::red, 1.0}, false});
        death.push_back({QString::fromUtf8(PersonCardContent::unknownText),
                         FontRole::tinySemibold,
                         {CanvasColor::red, 1.0},
                         false});
        break;
    case DeathLine::age:
        death.push_back({shownText(content.deathText), FontRole::tinyMedium, {CanvasColor::green, 0.8}, true});
        break;
    case DeathLine::none:
        break;
    }

    auto rowHeight = [&](const std::vector<Part>& parts) {
        double result = 0.0;
        for (const Part& part : parts)
            result = std::max(result, height(part.font));
        return result;
    };
    // At least as tall as a badge whether or not one shows, so a badge never shifts the lines of a
    // card.
    const double nameHeight = std::max(height(FontRole::name), badgeSize);
    const double birthHeight = rowHeight(birth);
    const double deathHeight = rowHeight(death);
    // The birth row is always present, the death row with its gap only when it has parts. Rows of
    // 16, 12 and 12 make 16 + 3 + 12 + 1 + 12 = 44, so a card 60 high would start its text at 8.
    // Text taller than the card starts at 0 and runs over at the bottom.
    double total = nameHeight + lineSpacing + birthHeight;
    if (!death.empty())
        total += dateSpacing + deathHeight;
    // The text column is centred in the card.
    const double top = std::max(0.0, (CardStyle::height - total) / 2.0);

    auto baselineIn = [&](double rowTop, double rowHeightValue, FontRole role) {
        // Centres the font's own height in the row and then goes down by the ascent: in a row 16
        // high from 0, a font 12 high with ascent 9 gets its baseline at 2 + 9 = 11.
        return rowTop + (rowHeightValue - height(role)) / 2.0 + ascent(role);
    };

    // Name line: first name, surname, then the badges pushed to the trailing edge.
    double badgesLeft = contentRight;
    // Badges are placed from the right edge inwards, and badgesLeft is the left edge reached so
    // far. The star takes 11; a warning beside it adds 4 and 11, so the pair takes 26, while a
    // warning alone sits right at the edge.
    if (content.showsFocusStar) {
        badgesLeft -= badgeSize;
        card.badges.push_back({"star.fill",
                               {CanvasColor::accent, 1.0},
                               QRectF(badgesLeft, top + (nameHeight - badgeSize) / 2.0, badgeSize, badgeSize),
                               QString::fromUtf8(PersonCardContent::focusTooltip)});
    }
    if (content.warningTooltip) {
        if (badgesLeft < contentRight)
            badgesLeft -= nameSpacing;
        badgesLeft -= badgeSize;
        card.badges.insert(card.badges.begin(),
                           {"exclamationmark.triangle.fill",
                            {CanvasColor::red, 1.0},
                            QRectF(badgesLeft, top + (nameHeight - badgeSize) / 2.0, badgeSize, badgeSize),
                            shownText(*content.warningTooltip)});
    }
    const double nameRight = badgesLeft < contentRight ? badgesLeft - nameSpacing : contentRight;
    {
        const QString first = shownText(content.firstName);
        const QString last = shownText(content.surname);
        const QFontMetricsF& firstMetrics = metrics(FontRole::name);
        const QFontMetricsF& lastMetrics = metrics(FontRole::nameBold);
        const double available = std::max(0.0, nameRight - leadingPadding - nameSpacing);
        double firstWidth = advance(FontRole::name, first);
        double lastWidth = advance(FontRole::nameBold, last);
        const double firstFull = firstWidth;
        const double lastFull = lastWidth;
        if (firstWidth + lastWidth > available) {
            // Each keeps what it needs up to half the line; the rest goes to the other.
            const double half = available / 2.0;
            // With 100 available, widths 30 and 90 give 30 and 70; 80 and 30 give 70 and 30; 70
            // and 90 are both over half and get 50 each.
            const double firstShare = firstWidth <= half ? firstWidth : std::max(half, available - lastWidth);
            const double lastShare = available - firstShare;
            firstWidth = std::min(firstWidth, firstShare);
            lastWidth = std::min(lastWidth, lastShare);
        }
        const QString firstShown =
            firstWidth < firstFull ? firstMetrics.elidedText(first, Qt::ElideRight, firstWidth + 0.5) : first;
        const QString lastShown =
            lastWidth < lastFull ? lastMetrics.elidedText(last, Qt::ElideRight, lastWidth + 0.5) : last;
        // A cut text is measured again, since with its ellipsis it can come out narrower than its
        // share; the surname then closes up instead of leaving a hole.
        const double firstShownWidth = firstWidth < firstFull ? advance(FontRole::name, firstShown) : firstFull;
        const double lastShownWidth = lastWidth < lastFull ? advance(FontRole::nameBold, lastShown) : lastFull;
        // Both names use the baseline worked out for the regular font, so they stand on one line
        // even if the bold font has another ascent. Either run is added even when its text is
        // empty; paint() skips such text.
        const double baseline = baselineIn(top, nameHeight, FontRole::name);
        card.runs.push_back({firstShown,
                             FontRole::name,
                             {CanvasColor::primary, 1.0},
                             QPointF(leadingPadding, baseline),
                             firstShownWidth,
                             ascent(FontRole::name),
                             {}});
        card.runs.push_back({lastShown,
                             FontRole::nameBold,
                             {CanvasColor::primary, 1.0},
                             QPointF(leadingPadding + firstShownWidth + nameSpacing, baseline),
                             lastShownWidth,
                             ascent(FontRole::nameBold),
                             {}});
    }

    auto placeRow = [&](const std::vector<Part>& parts, double rowTop, double rowHeightValue) {
        double x = leadingPadding;
        for (const Part& part : parts) {
            if (x >= contentRight)
                break;
            QString text = part.text;
            double partWidth = width(part.font, text);
            if (part.elides && x + partWidth > contentRight) {
                // A symbol 5 wide at 14 puts the date at 14 + 5 + 3 = 22, with contentRight - 22
                // left to it. A date cut here leaves little or nothing, and the place after it is
                // cut or dropped in turn.
                text = metrics(part.font).elidedText(text, Qt::ElideRight, contentRight - x);
                partWidth = width(part.font, text);
            }
            card.runs.push_back({text,
                                 part.font,
                                 part.color,
                                 QPointF(x, baselineIn(rowTop, rowHeightValue, part.font)),
                                 partWidth,
                                 ascent(part.font),
                                 {}});
            x += partWidth + runSpacing;
        }
    };
    const double birthTop = top + nameHeight + lineSpacing;
    placeRow(birth, birthTop, birthHeight);
    if (!death.empty())
        placeRow(death, birthTop + birthHeight + dateSpacing, deathHeight);
    // Done last, when the texts are final. The plain format keeps a name such as "<b>" from being
    // read as markup and must not be left to detection; the aggressive caching serves paint(),
    // which can draw the same prepared text many times.
    for (PreparedCard::Run& run : card.runs) {
        run.shaped.setTextFormat(Qt::PlainText);
        run.shaped.setPerformanceHint(QStaticText::AggressiveCaching);
        run.shaped.setText(run.text);
    }
    return card;
}

double PersonCardPainter::advance(PreparedCard::FontRole role, const QString& text) const
{
    // Names, symbols and many dates repeat across a tree; each is measured once.
    QHash<QString, double>& cache = advances_[static_cast<std::size_t>(role)];
    if (auto it = cache.constFind(text); it != cache.constEnd())
        return *it;
    // Checked on a miss before inserting, so a cache holds at most 50001 texts and is then emptied
    // whole. The value is returned by copy, so no caller is left with a reference into it.
    if (cache.size() > 50000)
        cache.clear();
    const double value = metrics(role).horizontalAdvance(text);
    cache.insert(text, value);
    return value;
}

// Needed after a palette change: the tile key has no colour in it, so old tiles would go on being
// used. The text widths stay, since they depend on font and text alone.
void PersonCardPainter::clearCaches()
{
    tiles_.clear();
    shadows_.clear();
}

// Returns a reference into shadows_ that holds until clearCaches(). The key is colour and radius;
// the vertical offset is left out, because tile() applies it when it draws the image, so shadows
// that differ in offset alone share one.
const QImage& PersonCardPainter::shadowImage(const CardStyle::Shadow& shadow, const QPalette& palette)
{
    const QColor color = CanvasStyle::color(shadow.color, palette);
    const std::string key = std::to_string(color.rgba()) + "/" + std::to_string(shadow.radius);
    if (auto it = shadows_.find(key); it != shadows_.end())
        return it->second;

    // The tile's outline, blurred with a Gaussian whose deviation is the shadow's radius, at
    // one pixel per point; it is scaled to each zoom when a tile is made.
    const int margin = static_cast<int>(shadowMargin);
    const int w = static_cast<int>(CardStyle::width) + 2 * margin;
    const int h = static_cast<int>(CardStyle::height) + 2 * margin;
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(margin, margin, CardStyle::width, CardStyle::height), CardStyle::cornerRadius,
                          CardStyle::cornerRadius);
    }
    std::vector<float> alpha(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y * w + x)] = static_cast<float>(qAlpha(line[x])) / 255.0f;
    }
    // The lower limit keeps a radius of 0 from dividing by zero in the kernel. Three deviations
    // cover nearly the whole bell; a radius of 2 gives a reach of 6 and 13 weights, provided the
    // margin is at least 6.
    const double sigma = std::max(0.5, shadow.radius);
    const int reach = std::min(margin, static_cast<int>(std::ceil(sigma * 3.0)));
    std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
    float sum = 0.0f;
    for (int i = -reach; i <= reach; ++i) {
        const float value = static_cast<float>(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        kernel[static_cast<std::size_t>(i + reach)] = value;
        sum += value;
    }
    // The raw weights do not sum to 1; dividing by their sum keeps the middle of the shadow at
    // full strength.
    for (float& value : kernel)
        value /= sum;
    std::vector<float> pass(alpha.size());
    // A Gaussian can be applied along rows and then along columns with the same result. For 13
    // weights that is 26 reads per pixel in place of 169. The row pass goes into a second buffer,
    // so no blurred value is read back as input.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float total = 0.0f;
            for (int i = -reach; i <= reach; ++i) {
                const int sx = std::clamp(x + i, 0, w - 1);
                total += alpha[static_cast<std::size_t>(y * w + sx)] * kernel[static_cast<std::size_t>(i + reach)];
            }
            pass[static_cast<std::size_t>(y * w + x)] = total;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float total = 0.0f;
            for (int i = -reach; i <= reach; ++i) {
                const int sy = std::clamp(y + i, 0, h - 1);
                total += pass[static_cast<std::size_t>(sy * w + x)] * kernel[static_cast<std::size_t>(i + reach)];
            }
            alpha[static_cast<std::size_t>(y * w + x)] = total;
        }
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Clamped because the float sums can land a hair above 1. The shadow colour's own
            // alpha scales the result: coverage 0.5 with alpha 0.4 gives 0.2, stored as 51.
            const double a = std::clamp<double>(alpha[static_cast<std::size_t>(y * w + x)], 0.0, 1.0) * color.alphaF();
            const int ai = static_cast<int>(std::lround(a * 255.0));
            // The format is premultiplied, so the channels are scaled by the alpha too: 200 at
            // alpha 51 is stored as 200 * 51 / 255 = 40.
            line[x] = qRgba(color.red() * ai / 255, color.green() * ai / 255, color.blue() * ai / 255, ai);
        }
    }
    return shadows_.emplace(key, std::move(image)).first->second;
}

const PersonCardPainter::Tile& PersonCardPainter::tile(const CardStyle::State& state, Gender gender, double scale,
                                                       qreal devicePixelRatio, const QPalette& palette)
{
    // All tiles belong to one scale and ratio, so a zoom step drops them together. A reference
    // returned earlier dangles from then on.
    if (scale != tileScale_ || devicePixelRatio != tileRatio_) {
        tiles_.clear();
        tileScale_ = scale;
        tileRatio_ = devicePixelRatio;
    }
    // A marked card uses index 3 whatever the gender, so marked people share tiles; this relies on
    // genderBarColor() giving them one colour regardless of gender.
    const int genderIndex = state.isMarkedMissing ? 3 : static_cast<int>(gender);
    // Four flag bits with the gender above them: focus and hover with gender value 1 give 2 + 8 +
    // 16 = 26, marked and selected give 1 + 4 + 48 = 53. A fifth flag would need a wider shift.
    const int key = (state.isMarkedMissing ? 1 : 0) | (state.isFocus ? 2 : 0) | (state.isSelected ? 4 : 0) |
                    (state.isHovered ? 8 : 0) | (genderIndex << 4);
    if (auto it = tiles_.find(key); it != tiles_.end())
        return it->second;

    const double margin = shadowReach(state);
    const double pixelScale = scale * devicePixelRatio;
    const QSize pixels(static_cast<int>(std::ceil((CardStyle::width + 2 * margin) * pixelScale)),
                       static_cast<int>(std::ceil((CardStyle::height + 2 * margin) * pixelScale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // From here on coordinates are card points with (0, 0) at the card's corner; the margin
        // lies at negative values and past width and height.
        p.scale(pixelScale, pixelScale);
        p.translate(margin, margin);

        const CardStyle::Shadow shadow = CardStyle::shadow(state);
        // Drawn first, so the card covers its middle. The image spans shadowMargin around the
        // card; where the tile's own margin is smaller, the rest falls outside and is clipped.
        p.drawImage(QRectF(-shadowMargin, -shadowMargin + shadow.offsetY, CardStyle::width + 2 * shadowMargin,
                           CardStyle::height + 2 * shadowMargin),
                    shadowImage(shadow, palette));

        const QRectF tileRect(0, 0, CardStyle::width, CardStyle::height);
        p.setPen(Qt::NoPen);
        p.setBrush(CanvasStyle::cardBackground(palette));
        p.drawRoundedRect(tileRect, CardStyle::cornerRadius, CardStyle::cornerRadius);
        if (state.isMarkedMissing) {
            p.setBrush(CanvasStyle::color(CanvasColor::red, 0.08, palette));
            p.drawRoundedRect(tileRect, CardStyle::cornerRadius, CardStyle::cornerRadius);
        }
        // The frame lies wholly inside the tile.
        const CardStyle::Frame frame = CardStyle::frame(state);
        // The stroke is centred on its path, so the path moves in by half the width, 1 for a line
        // of 2. The corner radius shrinks by as much, which makes the outer edge follow the card's
        // own corner.
        const double inset = frame.lineWidth / 2.0;
        QPen pen(CanvasStyle::color(frame.color, palette), frame.lineWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tileRect.adjusted(inset, inset, -inset, -inset), CardStyle::cornerRadius - inset,
                          CardStyle::cornerRadius - inset);

        p.setPen(Qt::NoPen);
        p.setBrush(CanvasStyle::color(CardStyle::genderBarColor(gender, state.isMarkedMissing), palette));
        p.drawRoundedRect(QRectF(4, 8, 4, CardStyle::height - 16), 2, 2);
    }
    // The painter's block has closed, as the image must not be moved while it is painted on. The
    // margin is kept in card points and paint() scales it.
    Tile made{QPixmap::fromImage(std::move(image)), margin};
    made.pixmap.setDevicePixelRatio(devicePixelRatio);
    return tiles_.emplace(key, std::move(made)).first->second;
}

double PersonCardPainter::shadowReach(const CardStyle::State& state)
{
    const CardStyle::Shadow shadow = CardStyle::shadow(state);
    // Three deviations of blur plus the downward shift: radius 2 and offset 1 give 7. The cap
    // keeps the margin from exceeding the one of the shadow image.
    return std::min(shadowMargin, std::ceil(3.0 * shadow.radius + shadow.offsetY));
}

void PersonCardPainter::paint(QPainter& painter, const std::vector<Placement>& cards, double scale,
                              qreal devicePixelRatio, const QPalette& palette)
{
    // Whole device pixels, so that tiles are copied without resampling and the texts sit
    // exactly on them.
    auto snap = [&](QPointF point) {
        return QPointF(std::round(point.x() * devicePixelRatio) / devicePixelRatio,
                       std::round(point.y() * devicePixelRatio) / devicePixelRatio);
    };
    // The cards are gone through in separate passes: all tiles, then all texts, then all badges.
    // Where cards overlap, texts and badges therefore stay on top of neighbouring tiles. Origins
    // are already in painter units; offsets within a card are multiplied by scale.
    for (const Placement& placed : cards) {
        const Tile& made = tile(placed.state, placed.gender, scale, devicePixelRatio, palette);
        const QPointF at = snap(placed.origin);
        painter.drawPixmap(QPointF(at.x() - made.margin * scale, at.y() - made.margin * scale), made.pixmap);
    }

    const double namePixels = font(FontRole::name).pixelSize() * scale;
    if (namePixels < smallestReadableNamePixels) {
        // Too small to read: each line of text as one bar of its length, in the colour of its
        // first part; all bars of a colour are drawn at once.
        std::vector<std::pair<QRgb, std::vector<QRectF>>> bars;
        auto addBar = [&](ColorSpec shade, QRectF rect) {
            QColor color = CanvasStyle::color(shade, palette);
            color.setAlphaF(color.alphaF() * 0.55f);
            const QRgb key = color.rgba();
            auto group = std::find_if(bars.begin(), bars.end(), [&](const auto& entry) { return entry.first == key; });
            if (group == bars.end()) {
                bars.emplace_back(key, std::vector<QRectF>());
                group = bars.end() - 1;
            }
            group->second.push_back(rect);
        };
        for (const Placement& placed : cards) {
            const QPointF at = snap(placed.origin);
            const std::vector<PreparedCard::Run>& runs = placed.card->runs;
            for (std::size_t first = 0; first < runs.size();) {
                // The runs of one line share (nearly) one baseline.
                std::size_t last = first;
                // prepare() appends the rows one after another, each from left to right, so
                // comparing neighbours suffices. The tolerance is for parts of unlike font size,
                // whose centring in the row gives slightly different baselines; a limit as large
                // as the row distance would join two rows.
                while (last + 1 < runs.size() && std::abs(runs[last + 1].baseline.y() - runs[first].baseline.y()) < 3.0)
                    ++last;
                const PreparedCard::Run& lead = runs[first];
                const double left = lead.baseline.x();
                const double right = runs[last].baseline.x() + runs[last].width;
                const double fontPixels = font(lead.font).pixelSize();
                if (right > left) {
                    // The bar starts 0.7 of the font size above the baseline and is 0.6 tall, so
                    // it ends 0.1 above it: at 13 pixels and scale 0.3 it is 2.34 tall. At least
                    // one device pixel is kept, so lines do not vanish at small scales.
                    addBar(lead.color,
                           QRectF(at.x() + left * scale, at.y() + (lead.baseline.y() - fontPixels * 0.7) * scale,
                                  (right - left) * scale, std::max(1.0 / devicePixelRatio, fontPixels * 0.6 * scale)));
                }
                first = last + 1;
            }
        }
        painter.save();
        painter.setPen(Qt::NoPen);
        for (const auto& [color, rects] : bars) {
            painter.setBrush(QColor::fromRgba(color));
            painter.drawRects(rects.data(), static_cast<int>(rects.size()));
        }
        painter.restore();
    } else {
        const QTransform saved = painter.worldTransform();
        for (const Placement& placed : cards) {
            const QPointF at = snap(placed.origin);
            // Qt applies the left factor first: card points are scaled and moved to the origin,
            // then go through the transform the caller had set. Starting from saved for each card
            // keeps the transforms from piling up.
            painter.setWorldTransform(QTransform(scale, 0, 0, scale, at.x(), at.y()) * saved);
            for (const PreparedCard::Run& run : placed.card->runs) {
                if (run.text.isEmpty())
                    continue;
                painter.setFont(font(run.font));
                painter.setPen(CanvasStyle::color(run.color, palette));
                // drawStaticText() wants the top left corner and not the baseline, hence the
                // ascent is taken off.
                painter.drawStaticText(QPointF(run.baseline.x(), run.baseline.y() - run.ascent), run.shaped);
            }
        }
        painter.setWorldTransform(saved);
    }

    for (const Placement& placed : cards) {
        const QPointF at = snap(placed.origin);
        for (const PreparedCard::Badge& badge : placed.card->badges) {
            const QRectF target(at.x() + badge.rect.x() * scale, at.y() + badge.rect.y() * scale,
                                badge.rect.width() * scale, badge.rect.height() * scale);
            // At scale 1.5 a badge 11 wide is 16.5, so a glyph of 17 is asked for and fitted into
            // the exact target. The limit of 1 keeps the requested size from reaching 0 at tiny
            // scales.
            const int logical = std::max(1, static_cast<int>(std::lround(badge.rect.width() * scale)));
            const QPixmap glyph = SymbolIcons::tintedPixmap(badge.symbol, logical, devicePixelRatio,
                                                            CanvasStyle::color(badge.color, palette));
            painter.drawPixmap(target, glyph, QRectF(glyph.rect()));
        }
    }
}
