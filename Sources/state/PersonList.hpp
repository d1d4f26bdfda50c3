#pragma once
// The sidebar's person list: the people of a tree narrowed by gender and a search text and put
// in one of three orders; and the missing-data marking of single persons.
//
// Searching a tree of a million people must keep up with typing, so everything a search looks
// at is folded once per tree (PersonSearchIndex) and a search is a substring scan over the
// people's folded text and over the folded text of the tree's distinct places, which many
// people share. Rows point into the tree's immutable database and keep that database alive, so
// a row never outlives the record it shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/TreeChange.hpp"
#include "state/ViewModelEnums.hpp"

// The people shown by the list, in display order. Rows are identified by the person's handle
// (Gramps IDs may be empty or repeated). Copies share the rows, which never change: a copy of a
// million rows costs nothing.
class PersonRows {
public:
    using const_iterator = std::vector<const GrampsPerson*>::const_iterator;

    PersonRows() = default;
    PersonRows(DatabasePtr database, std::vector<const GrampsPerson*> people)
        : database_(std::move(database)),
          people_(std::make_shared<const std::vector<const GrampsPerson*>>(std::move(people)))
    {}

    std::size_t size() const { return people().size(); }
    bool empty() const { return people().empty(); }
    const GrampsPerson& operator[](std::size_t row) const { return *people()[row]; }
    const GrampsPerson& at(std::size_t row) const { return *people().at(row); }
    // Pointers into database(); valid as long as these rows (or the database) live.
    const std::vector<const GrampsPerson*>& people() const { return people_ ? *people_ : none(); }
    const DatabasePtr& database() const { return database_; }

    // The row of the person with this handle, if listed.
    std::optional<std::size_t> rowOf(std::string_view handle) const;

private:
    static const std::vector<const GrampsPerson*>& none();

    DatabasePtr database_;
    std::shared_ptr<const std::vector<const GrampsPerson*>> people_;
};

// Searchable text of every person of one tree, folded once, and the tree's list orders.
// Immutable after construction except for the orders, computed the first time one is needed.
class PersonSearchIndex {
public:
    // Folds the searchable fields of every person of `database`. May run on any thread.
    explicit PersonSearchIndex(DatabasePtr database);
    // The index of `database` after an edit, made from `previous`, the index of the tree before
    // it, and `change`, TreeChange::between of the two trees: the changed people are folded
    // again and everyone else's text is taken over, and so is the previous table of places,
    // extended when the change brings places it lacks. Equals PersonSearchIndex(database).
    PersonSearchIndex(const PersonSearchIndex& previous, DatabasePtr database, const TreeChange& change);

    PersonSearchIndex(const PersonSearchIndex&) = delete;
    PersonSearchIndex& operator=(const PersonSearchIndex&) = delete;

    const DatabasePtr& database() const { return database_; }
    std::size_t size() const { return count_; }
    // The heap bytes the searchable text holds, the place table in full (the list orders left
    // out).
    std::size_t memoryBytes() const;

    // Positions in database()->allPeople, ascending, of the people one of whose searchable
    // fields contains `foldedQuery` (already trimmed and folded). An empty query matches all.
    std::vector<std::uint32_t> matching(std::string_view foldedQuery) const;

    // The whole tree in a list order: `positions` lists allPeople positions in that order,
    // `rankOf` maps an allPeople position to its place in `positions`. Computed the first
    // time the order is asked for (surname order is allPeople itself and has none).
    struct Ordering {
        std::vector<std::uint32_t> positions;
        std::vector<std::uint32_t> rankOf;
    };
    const Ordering& ordering(PersonSortOrder order) const;

private:
    // People folded together, at most kPiecePeople of them: of each, the folded full name,
    // identifier, birth year and death year, each followed by a zero byte, one person after
    // another. Person firstPerson + k occupies [starts[k], starts[k + 1]) of the text.
    struct Piece {
        std::string text;
        std::vector<std::uint32_t> starts;
        std::size_t firstPerson = 0;
    };
    static constexpr std::size_t kPiecePeople = 8192;
    class PieceWriter;
    struct PlaceTable;

    void foldAll();
    bool segmentsContain(std::size_t person, std::string_view foldedQuery) const;

    // The folded text of one person; `piece` is the piece to look in first, and becomes the
    // person's (people asked for in ascending order are found in one walk).
    std::string_view personText(std::size_t person, std::size_t& piece) const;

    DatabasePtr database_;
    std::size_t count_ = 0;
    std::vector<Piece> pieces_;
    // Person i's birth place is placeNumbers_[2 * i] and its death place placeNumbers_[2 * i + 1],
    // numbers in places_; 0 is the empty place, that of a person without one.
    std::vector<std::uint32_t> placeNumbers_;
    // The folded text of every distinct place, shared with the indexes made from this one.
    std::shared_ptr<const PlaceTable> places_;

    mutable std::once_flag birthYearOnce_;
    mutable Ordering birthYearOrder_;
    mutable std::once_flag identifierOnce_;
    mutable Ordering identifierOrder_;
};

namespace PersonList {

// The search text as it is compared: trimmed of white space and line breaks, then case-folded.
std::string normalizedQuery(std::string_view searchQuery);

// The list for a tree: gender filter, then search (name, identifier, birth year, death year,
// birth place, death place), then order. Surname order is the tree's own name order; birth
// year order puts people without one last and breaks ties by full name; identifier order
// compares runs of digits by value (I2 before I10). Both sorts are stable.
PersonRows filter(const PersonSearchIndex& index, std::string_view searchQuery, GenderFilter genderFilter,
                  PersonSortOrder sortOrder);

// The whole tree in surname order: what filter() lists without a search, for every gender, in
// surname order, made without an index.
PersonRows wholeTree(DatabasePtr database);

// Whether `person` lacks the datum that `filter` selects. `database` is the tree shown, if
// any; without one nobody lacks parents.
bool isMissingData(const GrampsPerson& person, MissingDataFilter filter, const GrampsDatabase* database);

// The marking's reason text, or none when the person is not marked.
std::optional<std::string> missingReason(const GrampsPerson& person, MissingDataFilter filter,
                                         const GrampsDatabase* database);

}  // namespace PersonList
