#pragma once
// The small pieces the person editor is built from: the header strip, column headers and
// placeholders, a relative's row, the link/new buttons, and the captioned text and date fields.
// None keeps state of its own; each draws from its inputs and calls its owner's actions.
#include <functional>
#include <string>

#include <QWidget>

#include "model/Records.hpp"

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QuillometViewModel;

namespace EditorWidgets {

inline constexpr int labelWidth = 88;

// The gender's colour: blue, pink, or the secondary text colour.
QColor genderColor(Gender gender, const QWidget& styleSource, double opacity = 1.0);

// "CHILDREN  2": a symbol, the title in capitals and, from 1 on, the count.
QWidget* columnHeader(const QString& title, const char* symbol, int count, QWidget* parent = nullptr);
// A centred caption for an empty column.
QWidget* columnPlaceholder(const QString& text, QWidget* parent = nullptr);
// "Link..." and "New..." in a row; `objectPrefix` names them for tests ("<prefix>.link").
QWidget* addRelativeButtons(const QString& objectPrefix, std::function<void()> onPickExisting,
                            std::function<void()> onCreateNew, QWidget* parent = nullptr);
// One relative: accent bar, name with a mark for unsaved changes, life span, optional role;
// the row opens them, the minus button detaches them.
QWidget* relativeRow(const QuillometViewModel& viewModel, const GrampsPerson& person, const std::string& role,
                     const QString& detachLabel, std::function<void()> onOpen, std::function<void()> onDetach,
                     QWidget* parent = nullptr);
// The strip above the columns: badge, name, ID and life span, pending mark, undo and redo,
// "Center" and delete.
QWidget* editorHeader(QuillometViewModel& viewModel, const GrampsPerson& person, std::function<void()> onDelete,
                      QWidget* parent = nullptr);

}  // namespace EditorWidgets

// A caption 88 points wide followed by a text field; every keystroke goes to `edited`.
class LabelledField : public QWidget {
    Q_OBJECT

public:
    LabelledField(const QString& label, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return edit_; }
    // Shows a text without announcing it as typed.
    void setText(const QString& text);

signals:
    void edited(const QString& text);

protected:
    QVBoxLayout* lines_ = nullptr;
    QLineEdit* edit_ = nullptr;
};

// A labelled field with a line below it that says how the typed date will be stored.
class DateField final : public LabelledField {
    Q_OBJECT

public:
    DateField(const QString& label, QWidget* parent = nullptr);
    QLabel* hint() const { return hint_; }

private:
    void refreshHint();
    QWidget* hintRow_ = nullptr;
    QLabel* hintSymbol_ = nullptr;
    QLabel* hint_ = nullptr;
};
