#pragma once
// The completeness box of the person page: the score with its coloured bar, one status row per
// datum with an "Unknown" button that marks everybody with the same gap in red, and a warning
// line while the person is marked. It keeps no state: the person page builds it anew whenever
// the person, the tree or the marking changes.
#include <functional>

#include <QAbstractButton>
#include <QGroupBox>
#include <QWidget>

#include "canvas/ProfileCompleteness.hpp"

class QuillometViewModel;

// One datum: a check or a cross, the label, and "Known" or an "Unknown" button.
class QualityStatusRow final : public QWidget {
    Q_OBJECT

public:
    QualityStatusRow(const QString& label, bool isKnown, std::function<void()> onMark, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    bool isKnown() const { return isKnown_; }
    // The "Unknown" button; none for a known datum.
    QAbstractButton* markButton() const { return markButton_; }

private:
    QString label_;
    bool isKnown_;
    QAbstractButton* markButton_ = nullptr;
};

class ProfileCompletenessBox final : public QGroupBox {
    Q_OBJECT

public:
    ProfileCompletenessBox(const GrampsPerson& person, QuillometViewModel& viewModel, QWidget* parent = nullptr);

    const ProfileCompleteness::Score& score() const { return score_; }
    // The text of the warning line; empty while the person is not marked.
    const QString& warningText() const { return warningText_; }

private:
    ProfileCompleteness::Score score_;
    QString warningText_;
};
