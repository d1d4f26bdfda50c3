/*
 * Builds the whole completeness box in one constructor pass: the person is scored once, and the
 * header, the bar and the status rows all take their values from that stored score. A press on an
 * "Unknown" button hands the row's filter to the view model and changes nothing in the box itself.
 * Nothing here listens to the view model, so a changed marking becomes visible only in a newly
 * built box. Icon and text colours are fixed during construction, while the bar and the warning
 * background look theirs up at each paint.
 */
#include "canvas/ProfileCompletenessBox.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "canvas/PersonDetailPanelStyle.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

CanvasColor canvasColor(ProfileCompleteness::ScoreColor color)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added score colour. The return after the switch covers values outside the enumerators.
    switch (color) {
    case ProfileCompleteness::ScoreColor::red:
        return CanvasColor::red;
    case ProfileCompleteness::ScoreColor::orange:
        return CanvasColor::orange;
    case ProfileCompleteness::ScoreColor::green:
        return CanvasColor::green;
    }
    return CanvasColor::red;
}

// The 4-point capsule track with the score's share of the width filled in its colour.
class ScoreBar final : public QWidget {
public:
    ScoreBar(int percentage, CanvasColor color, QWidget* parent)
        : QWidget(parent), percentage_(percentage), color_(color)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        // Half of the fixed height of 4 gives a radius of 2, which makes both ends full half
        // circles.
        const double radius = track.height() / 2.0;
        painter.setBrush(PanelStyle::color(CanvasColor::primary, *this, 0.08));
        painter.drawRoundedRect(track, radius, radius);
        QRectF fill = track;
        // The width is worked out from the track at each paint, so the bar follows a resize. At a
        // score of 0 the fill is 4 wide and 4 high with a radius of 2, which draws as a round dot
        // at the left end.
        fill.setWidth(ProfileCompleteness::barWidth(track.width(), percentage_));
        painter.setBrush(PanelStyle::color(color_, *this));
        painter.drawRoundedRect(fill, radius, radius);
    }

private:
    int percentage_;
    CanvasColor color_;
};

// The red warning line, on a faint red rounded background.
class WarningLine final : public QWidget {
public:
    explicit WarningLine(const QString& text, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
        const QColor red = PanelStyle::color(CanvasColor::red, *this);
        row->addWidget(PanelStyle::symbolLabel("exclamationmark.triangle.fill", 10, red, *this));
        QLabel* label =
            PanelStyle::label(text, PanelStyle::font(PanelStyle::TextStyle::caption2, QFont::DemiBold), red);
        // Wrapping together with the stretch factor lets the text take the width left beside the
        // symbol and break into lines, instead of forcing the panel to be as wide as the sentence.
        label->setWordWrap(true);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelStyle::color(CanvasColor::red, *this, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

}  // namespace

// Both kinds of row share the symbol and the label and differ only at the right edge. `onMark`
// matters for an unknown datum alone.
QualityStatusRow::QualityStatusRow(const QString& label, bool isKnown, std::function<void()> onMark, QWidget* parent)
    : QWidget(parent), label_(label), isKnown_(isKnown)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(PanelStyle::symbolLabel(isKnown ? "checkmark.circle.fill" : "xmark.circle.fill", 10,
                                           PanelStyle::color(isKnown ? CanvasColor::green : CanvasColor::red, *this),
                                           *this));
    row->addWidget(
        PanelStyle::label(label, PanelStyle::systemFont(11),
                          PanelStyle::color(isKnown ? CanvasColor::primary : CanvasColor::secondary, *this)));
    row->addStretch(1);
    if (isKnown) {
        row->addWidget(PanelStyle::label(QStringLiteral("Known"), PanelStyle::systemFont(9),
                                         PanelStyle::color(CanvasColor::secondary, *this)));
        // Returning here leaves `markButton_` null and drops `onMark`, so callers of
        // `markButton()` must expect null for a known datum.
        return;
    }
    auto* button = new QPushButton(QStringLiteral("Unknown"), this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(PanelStyle::systemFont(9, QFont::Bold));
    // The colour is written with its alpha (#AARRGGBB), because the default form of `QColor::name`
    // would drop any transparency.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; }")
                              .arg(PanelStyle::color(CanvasColor::red, *this).name(QColor::HexArgb)));
    button->setToolTip(QString::fromStdString(ProfileCompleteness::markTooltip(label.toStdString())));
    // The connection owns the callback, so it lives as long as the row and its button. The test
    // inside is needed because calling an empty `std::function` throws.
    connect(button, &QPushButton::clicked, this, [onMark = std::move(onMark)] {
        if (onMark)
            onMark();
    });
    row->addWidget(button);
    markButton_ = button;
}

// The tree pointer may be null, which `evaluate` accepts. The score must be ready before the body
// runs, since the header, the bar and the rows read it.
ProfileCompletenessBox::ProfileCompletenessBox(const GrampsPerson& person, QuillometViewModel& viewModel,
                                               QWidget* parent)
    : QGroupBox(parent), score_(ProfileCompleteness::evaluate(person, viewModel.database().get()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4 + 6, 4 + 6, 4 + 6, 4 + 6);  // the box's own inset plus the content's padding
    column->setSpacing(8);

    const CanvasColor scoreColor = canvasColor(score_.color);
    // Created without a parent: `addLayout` below makes the column its owner and gives its labels
    // the box as their parent.
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(PanelStyle::symbolLabel("checkmark.seal.fill", 13, PanelStyle::color(scoreColor, *this), *this));
    header->addWidget(PanelStyle::label(QString::fromStdString(ProfileCompleteness::headerText(score_.percentage)),
                                        PanelStyle::systemFont(12, QFont::Bold),
                                        PanelStyle::color(CanvasColor::primary, *this)));
    header->addStretch(1);
    column->addLayout(header);

    column->addWidget(new ScoreBar(score_.percentage, scoreColor, this));

    auto* rows = new QVBoxLayout();
    rows->setSpacing(4);
    // The row callbacks run long after this constructor has returned and use this pointer, so the
    // view model must outlive the box.
    QuillometViewModel* model = &viewModel;
    for (const ProfileCompleteness::Item& item : score_.items) {
        // Sets the marking, never toggles it: pressing again keeps it on.
        const MissingDataFilter filter = item.filter;
        rows->addWidget(new QualityStatusRow(
            QString::fromUtf8(item.label), item.isKnown, [model, filter] { model->setMissingDataFilter(filter); },
            this));
    }
    column->addLayout(rows);

    // The view model decides this from the active marking, not from the score: a person with gaps
    // gets no warning line as long as `isMissingData` is false for them.
    if (viewModel.isMissingData(person)) {
        warningText_ = QString::fromStdString(ProfileCompleteness::warningText(viewModel.missingDataFilter()));
        column->addWidget(new WarningLine(warningText_, this));
    }
}
