#pragma once
// The sidebar's person list as an item model over the view model's filtered people, and the
// delegate that draws one row. A tree of a million people is a million rows: the model holds
// only the row pointers of the list (a snapshot, so a row never dangles while the view model
// moves on), the view asks for the few rows it shows, and every row has the same height.
#include <optional>
#include <string_view>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "state/PersonList.hpp"

class QuillometViewModel;

class PersonListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        handleRole = Qt::UserRole + 1,  // QString: the row person's handle
        isFocusRole,                    // bool: the row person is the tree's focus
    };

    // Follows the view model's filtered people and focus person.
    explicit PersonListModel(QuillometViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The person of a row; null outside the list.
    const GrampsPerson* person(int row) const;
    bool isFocus(int row) const;
    // The row of the person with this handle, if listed.
    std::optional<int> rowOf(std::string_view handle) const;

private:
    void reload();
    void refreshFocus();
    const GrampsPerson* resolve(std::string_view handle) const;

    QuillometViewModel& viewModel_;
    PersonRows rows_;
    // The focus person as a record of rows_'s tree, compared by address.
    const GrampsPerson* focus_ = nullptr;
};

// Draws a row: the gender badge, surname and first name (with a star for the focus person),
// and the birth, death and age line.
class PersonListRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit PersonListRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of every row.
    static int rowHeight();
};
