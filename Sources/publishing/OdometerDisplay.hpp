#pragma once
// The progress panel of the website export: the percentage and the number of people processed
// on mechanical-counter drums that roll to each new digit, a progress bar and a status line.
// The panel computes nothing about the export; its owner feeds it a state, and only the drum
// wheels and the bar's width move between two states (each on a spring). Main thread only.
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class BusyIndicator;
class RoundedPlate;

// One counter wheel: the digits 0 to 9 on a drum, the wanted one in the middle, the ones above
// and below fading into the drum's edges. A new digit rolls the wheel there in a straight line:
// from 9 to 0 it passes 8 down to 1.
class OdometerDigitDrum final : public QWidget {
    Q_OBJECT

public:
    OdometerDigitDrum(int digit, QSize size, const QFont& font, const QColor& textColor, QWidget* parent = nullptr);

    // The digit shown, taken modulo 10.
    int digit() const { return digit_; }
    void setDigit(int digit);
    void setTextColor(const QColor& color);
    // Where the wheel stands, in digits; equal to digit() once a roll has settled.
    double wheelPosition() const { return position_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int digit_;
    double position_;
    QFont font_;
    QColor textColor_;
    QVariantAnimation roll_;
};

// A row of drums showing a number, the most significant place first.
class OdometerNumberRow final : public QWidget {
    Q_OBJECT

public:
    OdometerNumberRow(int value, int places, QSize drumSize, const QFont& font, const QColor& textColor,
                      QWidget* parent = nullptr);

    // The digit of every place, most significant first: (max(value, 0) div 10^p) mod 10 for the
    // places `places` − 1 down to 0. A value with more digits shows only its last `places`.
    static std::vector<int> digitsOf(int value, int places);

    void setValue(int value);
    // A different number of drums; the value stays.
    void setPlaces(int places);
    void setTextColor(const QColor& color);
    int places() const { return static_cast<int>(drums_.size()); }
    const std::vector<OdometerDigitDrum*>& drums() const { return drums_; }

private:
    int value_;
    QSize drumSize_;
    QFont font_;
    QColor textColor_;
    std::vector<OdometerDigitDrum*> drums_;
};

// The bar: a faint capsule track and a leading fill capsule, never narrower than its height.
class OdometerBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 7;

    explicit OdometerBar(QWidget* parent = nullptr);

    // The width of the fill at rest for a percentage on a bar `barWidth` wide.
    static qreal fillWidth(qreal barWidth, int percent);

    void setProgress(int percent, bool complete);
    int percent() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
    bool complete_ = false;
    double shownPercent_ = 0.0;
    QVariantAnimation grow_;
};

class OdometerDisplay final : public QWidget {
    Q_OBJECT

public:
    struct State {
        int value = 0;         // percent
        int totalItems = 0;    // people to process
        int currentItems = 0;  // people processed
        QString statusText;
        bool isComplete = false;

        bool operator==(const State&) const = default;
    };

    static constexpr int panelWidth = 440;

    explicit OdometerDisplay(QWidget* parent = nullptr);

    // Drums of the processed count: at least three, more when the total has more digits.
    static int processedPlaces(int totalItems);

    void setState(const State& state);
    const State& state() const { return state_; }

    OdometerNumberRow* percentRow() const { return percentRow_; }
    OdometerNumberRow* processedRow() const { return processedRow_; }
    OdometerBar* bar() const { return bar_; }
    QString headline() const;
    QString caption() const;
    QString totalText() const;
    bool showsBadge() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    State state_;
    QLabel* icon_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* caption_ = nullptr;
    QWidget* badge_ = nullptr;
    RoundedPlate* counterPanel_ = nullptr;
    OdometerNumberRow* percentRow_ = nullptr;
    QWidget* percentTile_ = nullptr;
    OdometerNumberRow* processedRow_ = nullptr;
    QLabel* total_ = nullptr;
    OdometerBar* bar_ = nullptr;
    QLabel* doneIcon_ = nullptr;
    BusyIndicator* busy_ = nullptr;
    QLabel* status_ = nullptr;
};
