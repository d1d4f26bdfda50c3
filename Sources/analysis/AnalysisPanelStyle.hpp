#pragma once
#include <QBoxLayout>
// Building blocks shared by the statistics, plausibility and file pages of the inspector:
// named colours (with the few the canvas does not need, such as indigo and teal), the text
// styles, tinted rounded boxes, chrome-less buttons whose whole area takes clicks, capsule bars,
// texts clamped to a number of lines, and locale-independent number texts.
#include <cstdint>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "model/shared/Text.hpp"
#include "state/QtText.hpp"

class QBoxLayout;
class QLabel;

namespace AnalysisPanelStyle {

enum class Tint { red, orange, green, blue, pink, purple, indigo, teal, gray, white, primary, secondary, accent };

// A named colour resolved against the widget's palette, at an opacity.
QColor color(Tint tint, const QWidget& widget, double opacity = 1.0);

enum class TextStyle { title2, title3, headline, subheadline, caption, caption2 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The user-interface font at a size in points (pixels at a scale of 1).
QFont systemFont(int size, QFont::Weight weight = QFont::Normal);

// A plain-text label in a font and colour; `wrap` lays it out on as many lines as it needs.
// A vertical layout with equal padding on every edge, and a horizontal one without padding.
QVBoxLayout* column(int spacing, int padding, QWidget* owner = nullptr);
QHBoxLayout* row(int spacing, QWidget* owner = nullptr);

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap = false,
              QWidget* parent = nullptr);
// A symbol in one colour, `size` points square, centred in a box `boxWidth` wide (0: just the symbol).
QLabel* symbol(std::string_view name, int size, const QColor& color, const QWidget& styleSource, int boxWidth = 0,
               QWidget* parent = nullptr);
// A thin horizontal rule between sections.
QWidget* divider(QWidget* parent = nullptr);
// A row: the symbol in a tint next to a title, as the sections of the pages open.
QBoxLayout* headerRow(std::string_view symbolName, int symbolSize, Tint tint, const QString& title, const QFont& font,
                      const QWidget& styleSource, int spacing = 8);

// Core text as a QString; AnalysisPanelStyle::qtext is the one of state/QtText.hpp.
using ::qtext;

// A text of the tree as shown on a page: cut to a sane length before it is laid out.
QString shownText(std::string_view text);
inline constexpr std::size_t shownTextLimit = Text::shownTextLimit;

// Numbers in texts are written the same way whatever the user's locale.
QString decimal(std::int64_t value);
QString fixed(double value, int decimals);
// `count` as a share of `total` in percent, no decimals ("25"); `total` is at least 1.
QString percent(std::int64_t count, std::int64_t total);

// A date and time in the user's locale: its medium date style followed by its short time style.
QString mediumDateShortTime(const QDateTime& dateTime);
// The date alone, in the user's locale's medium date style.
QString mediumDate(const QDateTime& dateTime);

// A box on a rounded background in a tint, optionally outlined inside its edge. Its content is
// laid out by a layout set on it as on any widget.
class RoundedBox : public QWidget {
    Q_OBJECT

public:
    RoundedBox(Tint fill, double fillOpacity, qreal radius, QWidget* parent = nullptr);
    void setFill(Tint fill, double opacity);
    void setBorder(Tint tint, double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint fill_;
    double fillOpacity_;
    qreal radius_;
    bool hasBorder_ = false;
    Tint border_ = Tint::primary;
    double borderOpacity_ = 0.0;
};

// A button without chrome: its label is whatever widgets its layout holds, and all of its area
// takes clicks. It may draw a rounded background of its own.
class PlainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PlainButton(QWidget* parent = nullptr);
    void setBackground(Tint fill, double opacity, qreal radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
    bool hasBackground_ = false;
    Tint fill_ = Tint::primary;
    double fillOpacity_ = 0.0;
    qreal radius_ = 0;
};

// A capsule track across the width with a filled capsule from the leading edge covering
// `fraction` of it, but never less than `minimumFill` points.
class CapsuleBar : public QWidget {
    Q_OBJECT

public:
    CapsuleBar(double fraction, qreal minimumFill, Tint fill, double fillOpacity, int height,
               QWidget* parent = nullptr);
    // The filled width for the bar's current width.
    qreal fillWidth() const;
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    qreal minimumFill_;
    Tint fill_;
    double fillOpacity_;
};

// A text on at most `maxLines` lines; what does not fit is cut with an ellipsis at the end or
// in the middle. Paths wrap at any character, other texts between words.
class ClampedText : public QWidget {
    Q_OBJECT

public:
    enum class Wrap { words, anywhere };

    ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                Qt::TextElideMode elide = Qt::ElideRight, Wrap wrap = Wrap::words, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The lines as drawn at a width.
    QStringList lines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList wrapped(const QString& text, int width) const;

    QString text_;
    int maxLines_;
    Qt::TextElideMode elide_;
    Wrap wrap_;
};

// An inspector page drawn from the view model. Its content is built only while the page is
// shown: a page out of sight that is asked to build marks itself stale and builds when it is
// shown next. Changes that arrive as several signals (a new tree brings its statistics and
// report along) are merged into one build on the next turn of the event loop.
class Page : public QScrollArea {
    Q_OBJECT

public:
    explicit Page(const QString& objectName, QWidget* parent = nullptr);

    // How many times the content has been built, for diagnostics.
    int builds() const { return builds_; }
    QSize sizeHint() const override;

protected:
    // Builds the content now if the page is shown, else when it is shown next; the scroll
    // position is kept.
    void rebuild();
    // One build for all the changes that arrive before the event loop turns again.
    void scheduleRebuild();
    virtual QWidget* buildContent() = 0;

    // The page's colours are taken from the palette when it is drawn: a new palette redraws it.
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool stale_ = true;           // the content shown does not match the state
    bool rebuildPosted_ = false;  // a build waits for the event loop
    int builds_ = 0;
};

}  // namespace AnalysisPanelStyle
