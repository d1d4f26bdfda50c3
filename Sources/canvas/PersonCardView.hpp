#pragma once
// The person card: the fixed 220 × 72 tile that stands for one person on the tree canvas.
//
// The canvas draws every card itself in one pass (there is no widget per card), so the card
// comes in two halves. PersonCardView is the card as the canvas hands it over: the person,
// its flags, the missing-data reason and the three callbacks through which every action
// leaves the card; it builds the card's context menu and answers clicks. PersonCardPainter
// draws cards: it lays a card's texts out once (PreparedCard) and keeps the card tiles,
// shadows included, as cached pixmaps per state and scale.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include "canvas/CanvasGeometry.hpp"
#include "canvas/PersonCardContent.hpp"
#include "model/Records.hpp"

class QMenu;
class QPainter;
class QPalette;

struct PersonCardView {
    using Callback = std::function<void()>;

    GrampsPerson person;
    bool isFocus = false;
    bool isSelected = false;
    bool isMarkedMissing = false;
    std::optional<std::string> missingReason;
    Callback onSelect;
    Callback onSetFocus;
    // Absent when the person cannot be edited.
    std::optional<Callback> onEdit;
    // With onEdit absent: when set, "Edit Person..." is still listed, disabled, with this
    // text as its explanation (editing is allowed, but no editor is available).
    std::optional<QString> editUnavailableReason;

    // Texts of the context menu.
    static constexpr const char* setFocusTitle = "Set as Tree Focus";
    static constexpr const char* showDetailsTitle = "Show Details";
    static constexpr const char* editTitle = "Edit Person...";

    // Adds the card's context-menu entries to `menu`: "Set as Tree Focus", "Show Details" and,
    // when the person can be edited, a divider and "Edit Person...".
    void fillContextMenu(QMenu& menu) const;

    PersonCardContent::Content content(int currentYear) const;
    CardStyle::State state(bool isHovered) const { return {isMarkedMissing, isFocus, isSelected, isHovered}; }
};

// A card's texts and badges laid out in card coordinates (points, origin top-left).
struct PreparedCard {
    enum class FontRole : std::uint8_t { name, nameBold, small, smallBold, tiny, tinyBold, tinySemibold, tinyMedium };

    struct Run {
        QString text;
        FontRole font = FontRole::name;
        ColorSpec color;
        QPointF baseline;  // left end of the baseline
        double width = 0.0;
        double ascent = 0.0;
        QStaticText shaped;  // the text laid out once, for drawing
    };

    struct Badge {
        const char* symbol = "";
        ColorSpec color;
        QRectF rect;
        QString tooltip;
    };

    std::vector<Run> runs;
    std::vector<Badge> badges;

    // The tooltip of the badge under a point in card coordinates.
    std::optional<QString> tooltipAt(QPointF cardPoint) const;
};

class PersonCardPainter {
public:
    // Below this on-screen size of the name font, texts are drawn as bars: they could not be
    // read anyway, and 4000 cards must still draw within a frame.
    static constexpr double smallestReadableNamePixels = 6.0;
    // How far a card's shadow can reach beyond its tile, in card points.
    static constexpr double shadowMargin = 21.0;

    PersonCardPainter();

    // Lays a card's texts out with the card fonts.
    PreparedCard prepare(const PersonCardContent::Content& content) const;

    // One card to draw: its laid-out texts, its state and its top-left corner in canvas
    // coordinates.
    struct Placement {
        const PreparedCard* card = nullptr;
        CardStyle::State state;
        Gender gender = Gender::unknown;
        QPointF origin;
    };

    // Draws cards at `scale`; `devicePixelRatio` is that of the target. Cards must not overlap
    // (tiles are drawn first, then all texts).
    void paint(QPainter& painter, const std::vector<Placement>& cards, double scale, qreal devicePixelRatio,
               const QPalette& palette);

    // How far the shadow of a card in this state reaches beyond its tile, in card points.
    static double shadowReach(const CardStyle::State& state);

    // Drops every cached tile and shadow (after a palette change).
    void clearCaches();

    const QFont& font(PreparedCard::FontRole role) const { return fonts_[static_cast<std::size_t>(role)]; }

private:
    struct Tile {
        QPixmap pixmap;
        double margin = 0.0;  // card points of shadow room on each side
    };
    const Tile& tile(const CardStyle::State& state, Gender gender, double scale, qreal devicePixelRatio,
                     const QPalette& palette);
    const QImage& shadowImage(const CardStyle::Shadow& shadow, const QPalette& palette);

    double advance(PreparedCard::FontRole role, const QString& text) const;
    const QFontMetricsF& metrics(PreparedCard::FontRole role) const { return metrics_[static_cast<std::size_t>(role)]; }

    std::array<QFont, 8> fonts_;
    std::vector<QFontMetricsF> metrics_;
    mutable std::array<QHash<QString, double>, 8> advances_;
    std::array<double, 8> ascents_{};
    std::array<double, 8> heights_{};
    double tileScale_ = 0.0;
    qreal tileRatio_ = 0.0;
    std::unordered_map<int, Tile> tiles_;
    std::unordered_map<std::string, QImage> shadows_;
};
