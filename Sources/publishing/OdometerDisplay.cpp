/*
 * Shows a state as rolling drums, a growing bar and labels. OdometerDisplay::setState() drops an
 * unchanged state and otherwise lets refresh() pass the values on to the number rows, the bar and
 * the labels. A row splits its number into digits, one for each drum. Drums and bar animate alike:
 * the target is stored at once, a QVariantAnimation reports positions in between, and its handler
 * stores the position and asks for a repaint. A new target starts from the stored position, so a
 * change in mid-motion causes no jump.
 */
#include "publishing/OdometerDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "analysis/AnalysisPanelStyle.hpp"
#include "canvas/BusyIndicator.hpp"
#include "canvas/CanvasStyle.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "publishing/RoundedPlate.hpp"

namespace Style = AnalysisPanelStyle;
using Style::Tint;

namespace {

// Long enough for the spring to come within a thousandth of its target.
template <int responseMilliseconds, int dampingPercent>
constexpr double settlingSeconds()
{
    // The divisor is the spring's decay rate, so after this time the factor exp(−decay · t) has
    // fallen to e^−7, about 0.0009. For a response of 450 ms and 78 % damping the rate is about
    // 10.89 per second, which gives 0.643 s.
    return 7.0 / (dampingPercent / 100.0 * 2.0 * std::numbers::pi / (responseMilliseconds / 1000.0));
}

// A damped spring from 0 to 1, the motion of a spring animation with the given response (the
// period of the undamped spring) and damping fraction; `progress` 0…1 covers its settling time.
template <int responseMilliseconds, int dampingPercent>
qreal spring(qreal progress)
{
    // The formula below still leaves a small remainder at the end of the settling time; returning
    // 1 here makes the animation end on its target.
    if (progress >= 1.0)
        return 1.0;  // at rest on the target
    constexpr double response = responseMilliseconds / 1000.0;
    constexpr double damping = dampingPercent / 100.0;
    const double omega = 2.0 * std::numbers::pi / response;
    const double decay = damping * omega;
    // Needs a damping below 1: at exactly 1 this frequency would be 0, and the result below
    // divides by it.
    const double damped = omega * std::sqrt(1.0 - damping * damping);
    const double t = progress * settlingSeconds<responseMilliseconds, dampingPercent>();
    // At t = 0 this is 1 − 1 · (1 + 0) = 0, and the sine term makes the motion start with zero
    // speed. The curve passes 1 before it settles, by about 2 % at 78 % damping: a wheel rolling
    // from 3 to 8 reaches about 8.1 and comes back.
    return 1.0 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

// QEasingCurve takes a plain function pointer that can carry no data, so response and damping are
// template arguments. The duration must come from the same settlingSeconds() that spring() uses to
// turn progress into time, or the motion would run too fast or too slow.
template <int responseMilliseconds, int dampingPercent>
void useSpring(QVariantAnimation& animation)
{
    QEasingCurve curve;
    curve.setCustomType(&spring<responseMilliseconds, dampingPercent>);
    animation.setEasingCurve(curve);
    animation.setDuration(static_cast<int>(settlingSeconds<responseMilliseconds, dampingPercent>() * 1000.0));
}

QFont monospaced(int size, QFont::Weight weight)
{
    QFont font = CanvasStyle::monospacedFont(size);
    font.setWeight(weight);
    return font;
}

// The right end of the bar's gradient once the export is complete.
const QColor mint(0, 199, 190);

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(opacity));
}

QColor black(double opacity)
{
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, static_cast<float>(opacity));
}

QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The face of a drum: a dark vertical gradient in a rounded rectangle with a faint inner edge
// that is brighter at the top.
void paintDrumFace(QPainter& painter, const QRectF& area, double edgeTop, double edgeBottom)
{
    QLinearGradient face(area.topLeft(), area.bottomLeft());
    face.setColorAt(0.0, rgb(0.12, 0.13, 0.15));
    face.setColorAt(0.5, rgb(0.22, 0.24, 0.28));
    face.setColorAt(1.0, rgb(0.12, 0.13, 0.15));
    painter.fillPath(rounded(area, 6), face);
    QLinearGradient edge(area.topLeft(), area.bottomLeft());
    edge.setColorAt(0.0, white(edgeTop));
    edge.setColorAt(1.0, white(edgeBottom));
    painter.setPen(QPen(QBrush(edge), 1.0));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 straddles its path, so the path is moved in by half a pixel to keep the
    // whole edge inside the face. The radius shrinks by the same half, from 6 to 5.5, and the two
    // curves stay parallel.
    painter.drawPath(rounded(area.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
}

// The "%" beside the percentage drums, on a drum face.
class PercentTile final : public QWidget {
public:
    // The same size as one percentage drum, so the sign lines up with the digits.
    explicit PercentTile(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(28, 46); }

    void setColour(const QColor& colour)
    {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintDrumFace(painter, QRectF(rect()), 0.2, 0.2);
        painter.setPen(colour_);
        painter.setFont(monospaced(20, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("%"));
    }

private:
    // Invalid until setColour() is called; the display's constructor does so through refresh().
    QColor colour_;
};

// The capitals come from the text passed in; the font adds only the small bold face and the wider
// spacing. The label gets its parent when the caller adds it to a layout.
QLabel* smallCapsLabel(const QString& text, const QWidget& styleSource)
{
    QFont font = Style::systemFont(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return Style::label(text, font, Style::color(Tint::secondary, styleSource, 0.8));
}

}  // namespace

// --- OdometerDigitDrum ----------------------------------------------------------------------

OdometerDigitDrum::OdometerDigitDrum(int digit, QSize size, const QFont& font, const QColor& textColor, QWidget* parent)
    : QWidget(parent), digit_(((digit % 10) + 10) % 10), position_(digit_), font_(font), textColor_(textColor)
{
    setFixedSize(size);
    useSpring<450, 78>(roll_);
    // The spring may report values slightly beyond the target, so position_ can briefly leave the
    // range 0…9, while digit_ stays within it.
    connect(&roll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
}

void OdometerDigitDrum::setDigit(int digit)
{
    // The second modulo brings negative numbers into 0…9: −3 % 10 is −3, plus 10 is 7, and 7 stays
    // 7. The constructor reduces its digit in the same way.
    const int wanted = ((digit % 10) + 10) % 10;
    // Compared with the target, not with the wheel's position, so repeating a digit does not
    // restart a roll that is under way.
    if (wanted == digit_)
        return;
    digit_ = wanted;
    // start() does nothing on a running animation, so the old roll is stopped first. The new one
    // begins where the wheel stands: a roll from 3 to 8 interrupted at 5.4 goes on from 5.4.
    roll_.stop();
    roll_.setStartValue(position_);
    roll_.setEndValue(static_cast<double>(digit_));
    roll_.start();
}

void OdometerDigitDrum::setTextColor(const QColor& color)
{
    textColor_ = color;
    update();
}

void OdometerDigitDrum::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    const qreal h = area.height();
    // Also rounds the corners of the two shades, which are filled as plain rectangles further
    // down.
    painter.setClipPath(rounded(area, 6));
    paintDrumFace(painter, area, 0.3, 0.05);

    // The wheel: digit i stands (i − position) drum heights below the middle one.
    painter.setPen(textColor_);
    painter.setFont(font_);
    for (int i = 0; i < 10; ++i) {
        // With position 3.25 and a height of 46, digit 3 has its top at −11.5 and digit 4 at 34.5;
        // digit 2, at −57.5, is skipped. At rest the neighbours lie exactly one height away and
        // are skipped too, so a single digit is drawn.
        const qreal top = (i - position_) * h;
        if (top > -h && top < h)
            painter.drawText(QRectF(0, top, area.width(), h), Qt::AlignCenter, QString::number(i));
    }

    // The neighbours fade into the drum's upper and lower edges.
    const qreal shade = 0.35 * h;
    // On a drum 46 high each shade covers 16.1, which leaves 13.8 in the middle at full
    // brightness.
    QLinearGradient upper(0, 0, 0, shade);
    upper.setColorAt(0.0, black(0.8));
    upper.setColorAt(1.0, black(0.0));
    painter.fillRect(QRectF(0, 0, area.width(), shade), upper);
    QLinearGradient lower(0, h - shade, 0, h);
    lower.setColorAt(0.0, black(0.0));
    lower.setColorAt(1.0, black(0.8));
    painter.fillRect(QRectF(0, h - shade, area.width(), shade), lower);

    // A faint line across the middle, drawn last so that it lies over the digit.
    painter.fillRect(QRectF(0, h / 2.0 - 0.5, area.width(), 1.0), white(0.08));
}

// --- OdometerNumberRow ----------------------------------------------------------------------

OdometerNumberRow::OdometerNumberRow(int value, int places, QSize drumSize, const QFont& font, const QColor& textColor,
                                     QWidget* parent)
    : QWidget(parent), value_(value), drumSize_(drumSize), font_(font), textColor_(textColor)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // drums_ is still empty, so places() is 0 and this call builds the first drums from value_, at
    // rest on their digits.
    setPlaces(places);
}

std::vector<int> OdometerNumberRow::digitsOf(int value, int places)
{
    std::vector<int> digits(static_cast<std::size_t>(std::max(places, 0)));
    long long rest = std::max(value, 0);
    // Filled from the back, the lowest digit first: 1234 in three places yields 4, 3, 2 and so
    // reads {2, 3, 4}; 7 yields {0, 0, 7}. Negative values give zeros, and no places give an empty
    // vector.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        *it = static_cast<int>(rest % 10);
        rest /= 10;
    }
    return digits;
}

void OdometerNumberRow::setValue(int value)
{
    // Kept so that setPlaces() can rebuild the drums from it. The digits are made for places(),
    // which is the number of drums, so both vectors have the same length in the loop.
    value_ = value;
    const std::vector<int> digits = digitsOf(value_, places());
    for (std::size_t i = 0; i < drums_.size(); ++i)
        drums_[i]->setDigit(digits[i]);
}

void OdometerNumberRow::setPlaces(int places)
{
    places = std::max(places, 0);
    if (places == this->places())
        return;
    // The drums are deleted at once, which also takes them out of the layout, so pointers obtained
    // earlier from drums() are invalid after a change of places. The new drums stand on the digits
    // of value_ straight away, without a roll.
    for (OdometerDigitDrum* drum : drums_)
        delete drum;
    drums_.clear();
    const std::vector<int> digits = digitsOf(value_, places);
    for (int digit : digits) {
        auto* drum = new OdometerDigitDrum(digit, drumSize_, font_, textColor_, this);
        layout()->addWidget(drum);
        drums_.push_back(drum);
    }
}

void OdometerNumberRow::setTextColor(const QColor& color)
{
    // Remembered for drums that a later setPlaces() creates.
    textColor_ = color;
    for (OdometerDigitDrum* drum : drums_)
        drum->setTextColor(color);
}

// --- OdometerBar ----------------------------------------------------------------------------

OdometerBar::OdometerBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    useSpring<400, 80>(grow_);
    connect(&grow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownPercent_ = value.toDouble();
        update();
    });
}

qreal OdometerBar::fillWidth(qreal barWidth, int percent)
{
    // On a bar 400 wide, 50 % gives 200, while 1 % gives 4 and is raised to the height of 7; so is
    // 0 %. paintEvent() applies the same rule to the percentage in motion.
    return std::max(barWidth * percent / 100.0, static_cast<qreal>(height));
}

void OdometerBar::setProgress(int percent, bool complete)
{
    // Takes effect with the next repaint, so the colours change at once while the width may still
    // be growing.
    complete_ = complete;
    if (percent != percent_) {
        percent_ = percent;
        grow_.stop();
        grow_.setStartValue(shownPercent_);
        grow_.setEndValue(static_cast<double>(percent_));
        grow_.start();
    }
    // Needed when only `complete` has changed, since no animation then asks for a repaint.
    update();
}

void OdometerBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(rounded(track, track.height() / 2.0), Style::color(Tint::primary, *this, 0.08));
    const qreal width = std::max(track.width() * shownPercent_ / 100.0, static_cast<qreal>(height));
    // The spring overshoots by about 1.5 %, so growing from 0 to 100 briefly reaches about 101.5;
    // the fill is cut at the end of the track.
    const QRectF fill(0, 0, std::min(width, track.width()), track.height());
    // Spans the fill, not the track, so both end colours show at every width.
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0.0, complete_ ? Style::color(Tint::green, *this) : Style::color(Tint::accent, *this));
    gradient.setColorAt(1.0, complete_ ? mint : Style::color(Tint::blue, *this));
    painter.fillPath(rounded(fill, fill.height() / 2.0), gradient);
}

// --- OdometerDisplay ------------------------------------------------------------------------

OdometerDisplay::OdometerDisplay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("odometer"));
    setFixedWidth(panelWidth);
    QVBoxLayout* outer = Style::column(16, 18, this);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new QLabel(this);
    header->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    headline_ = Style::label(QString(), Style::font(Style::TextStyle::headline, QFont::DemiBold),
                             Style::color(Tint::primary, *this));
    caption_ = Style::label(QString(), Style::font(Style::TextStyle::caption), Style::color(Tint::secondary, *this));
    titles->addWidget(headline_);
    titles->addWidget(caption_);
    header->addLayout(titles);
    header->addStretch(1);
    auto* badge = new RoundedPlate(-1, this);
    badge->setFill(Style::color(Tint::green, *this, 0.15));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 3, 8, 3);
    badgeLayout->addWidget(
        Style::label(QStringLiteral("100%"), monospaced(14, QFont::Bold), Style::color(Tint::green, *this)));
    badge_ = badge;
    header->addWidget(badge_);
    outer->addLayout(header);

    auto* card = new RoundedPlate(12, this);
    card->setFill(QPalette::Base, 1.0);
    card->setBorder(Style::color(Tint::primary, *this, 0.1), 1.0);
    QVBoxLayout* cardColumn = Style::column(14, 14, card);
    outer->addWidget(card);

    counterPanel_ = new RoundedPlate(10, card);
    // Only the fill is fixed; the border depends on the state and is set in refresh().
    counterPanel_->setFill(black(0.45));
    auto* counters = new QHBoxLayout(counterPanel_);
    counters->setContentsMargins(14, 12, 14, 12);
    counters->setSpacing(14);
    auto* progress = new QVBoxLayout;
    progress->setSpacing(6);
    progress->addWidget(smallCapsLabel(QStringLiteral("PROGRESS"), *this));
    auto* percentLine = new QHBoxLayout;
    percentLine->setSpacing(5);
    // Three places are enough for 0 to 100.
    percentRow_ = new OdometerNumberRow(0, 3, QSize(28, 46), monospaced(26, QFont::Bold), Qt::white, counterPanel_);
    percentRow_->setObjectName(QStringLiteral("odometer.percent"));
    percentLine->addWidget(percentRow_);
    percentTile_ = new PercentTile(counterPanel_);
    percentLine->addWidget(percentTile_);
    progress->addLayout(percentLine);
    counters->addLayout(progress);
    counters->addStretch(1);
    auto* processed = new QVBoxLayout;
    processed->setSpacing(6);
    processed->addWidget(smallCapsLabel(QStringLiteral("PERSONS PROCESSED"), *this), 0, Qt::AlignRight);
    auto* countLine = new QWidget(counterPanel_);
    // As high as the percentage drums, although the drums in this line are only 34 high, so the
    // lines under the two captions match.
    countLine->setFixedHeight(46);
    auto* countLayout = new QHBoxLayout(countLine);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(4);
    processedRow_ =
        new OdometerNumberRow(0, processedPlaces(0), QSize(22, 34), monospaced(18, QFont::Bold), Qt::white, countLine);
    processedRow_->setObjectName(QStringLiteral("odometer.processed"));
    countLayout->addWidget(processedRow_);
    total_ = Style::label(QString(), monospaced(13, QFont::DemiBold), Style::color(Tint::secondary, *this));
    total_->setContentsMargins(2, 0, 0, 0);
    countLayout->addWidget(total_);
    processed->addWidget(countLine, 0, Qt::AlignRight);
    counters->addLayout(processed);
    cardColumn->addWidget(counterPanel_);

    bar_ = new OdometerBar(card);
    cardColumn->addWidget(bar_);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // This icon and the busy indicator share the place before the status text; refresh() shows one
    // of them and hides the other.
    doneIcon_ = Style::symbol("checkmark.circle.fill", 14, Style::color(Tint::green, *this), *this);
    statusRow->addWidget(doneIcon_);
    busy_ = new BusyIndicator(card);
    statusRow->addWidget(busy_);
    status_ = Style::label(QString(), Style::systemFont(12), Style::color(Tint::secondary, *this));
    status_->setObjectName(QStringLiteral("odometer.status"));
    statusRow->addWidget(status_, 1);
    cardColumn->addLayout(statusRow);

    // Must come last, because refresh() uses the widgets created above. It also fills the panel
    // for the default state, which setState() would drop as unchanged.
    refresh();
}

int OdometerDisplay::processedPlaces(int totalItems)
{
    int digits = 1;
    // Each division by ten adds a digit: 12345 is divided four times and gives 5. A total of 42
    // gives 2, which is raised to 3, and negative totals count as 0.
    for (long long rest = std::max(totalItems, 0); rest >= 10; rest /= 10)
        ++digits;
    return std::max(3, digits);
}

void OdometerDisplay::setState(const State& state)
{
    if (state == state_)
        return;
    state_ = state;
    refresh();
}

QString OdometerDisplay::headline() const
{
    return headline_->text();
}

QString OdometerDisplay::caption() const
{
    return caption_->text();
}

QString OdometerDisplay::totalText() const
{
    return total_->text();
}

bool OdometerDisplay::showsBadge() const
{
    // isVisible() would be false as long as the panel itself is not on screen; isHidden() tells
    // what refresh() chose for the badge alone.
    return !badge_->isHidden();
}

void OdometerDisplay::refresh()
{
    const bool done = state_.isComplete;
    const QColor signal = done ? Style::color(Tint::green, *this) : Style::color(Tint::accent, *this);
    icon_->setPixmap(PanelStyle::symbol(done ? "checkmark.circle.fill" : "gauge.with.dots.needle.bottom.50percent", 22,
                                        signal, *this));
    headline_->setText(done ? QStringLiteral("Export Complete!") : QStringLiteral("Exporting Website..."));
    caption_->setText(done ? QStringLiteral("Closing window automatically...")
                           : QStringLiteral("Please wait while your family tree is compiled."));
    badge_->setVisible(done);
    counterPanel_->setBorder(done ? Style::color(Tint::green, *this, 0.6) : Style::color(Tint::accent, *this, 0.4),
                             1.5);
    percentRow_->setValue(state_.value);
    // The header knows the tile only as a QWidget, because its class is local to this source; the
    // constructor creates it as a PercentTile, so the cast holds.
    static_cast<PercentTile*>(percentTile_)->setColour(signal);
    // Before setValue(): when the total needs more drums, they are built with the old count and
    // then roll to the new one. In the other order they would appear on the new count without
    // rolling.
    processedRow_->setPlaces(processedPlaces(state_.totalItems));
    processedRow_->setValue(state_.currentItems);
    total_->setText(QStringLiteral("/ ") + Style::decimal(state_.totalItems));
    bar_->setProgress(state_.value, done);
    doneIcon_->setVisible(done);
    busy_->setVisible(!done);
    PanelStyle::setTextColor(*status_, done ? Style::color(Tint::green, *this) : Style::color(Tint::secondary, *this));
    // One line: what does not fit is cut at the end.
    const int room = panelWidth - 2 * 18 - 2 * 14 - 14 - 8;
    // The room comes to 440 − 36 − 28 − 14 − 8 = 354: the panel's width less the side margins of
    // panel and card, the icon and the gap after it.
    status_->setText(status_->fontMetrics().elidedText(state_.statusText, Qt::ElideRight, room));
    // The tooltip holds the whole text, including what was cut from the label.
    status_->setToolTip(state_.statusText);
}

void OdometerDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fills only the rounded shape; the corners outside it are left unpainted.
    painter.fillPath(rounded(QRectF(rect()), 16), palette().color(QPalette::Window));
}

void OdometerDisplay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refresh() is called directly because setState() would return early on the unchanged state.
    // It looks up the colours it sets again; the rolling drums and the bar keep their positions,
    // as their values are the same.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
