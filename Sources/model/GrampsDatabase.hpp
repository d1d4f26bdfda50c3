#pragma once
// The immutable, shared snapshot of one family tree, and the builder that makes it.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/Records.hpp"
#include "model/shared/HandleTable.hpp"
#include "model/shared/Text.hpp"

// Tables keyed by handle, handles matching under canonical equivalence. Elements keep their
// addresses while they stay in the table, and iteration follows the order of insertion. A copy
// shares the original's elements until it changes them (see HandleTable), so versions of a tree
// made from one another share every record that was not changed.
template <class T>
using HandleMap = HandleTable<RecordText, T, Text::Hash, Text::Equal>;
using HandleSet = HandleTable<RecordText, void, Text::Hash, Text::Equal>;

class GrampsDatabase;
class BirthYearGraph;
using DatabasePtr = std::shared_ptr<const GrampsDatabase>;

struct GrampsDatabaseBuilder {
    std::string title = "Family Tree";
    std::optional<std::string> homePersonHandle;
    HandleMap<GrampsPerson> peopleByHandle;
    HandleMap<GrampsFamily> familiesByHandle;
    HandleMap<GrampsEvent> eventsByHandle;
    HandleMap<GrampsPlace> placesByHandle;
    HandleMap<GrampsNote> notesByHandle;
    std::string fileFormat = "Gramps XML (.gramps)";
    std::optional<std::string> schemaVersion;
    std::optional<std::string> sourceSoftware;
    std::optional<std::string> submitterName;
    std::optional<std::string> submitterEmail;
    std::string characterEncoding = "UTF-8";

    // The version this builder was made from by editing(); the persons keep its derived fields.
    // build() then derives again only for the records changed since, and shares with it every
    // record table block that was not changed. Null for a builder filled from scratch.
    DatabasePtr basis;

    // A builder holding `version`'s records, sharing their storage until they are changed.
    static GrampsDatabaseBuilder editing(const DatabasePtr& version);

    // Derives the persons' birth and death data, the name-ordered list, the parent set and
    // the birth-year estimates. The lvalue form leaves the builder unchanged; the rvalue form
    // moves the records into the database.
    DatabasePtr build() const&;
    DatabasePtr build() &&;

    // Birth-year estimation over the derived persons (exposed for tests).
    static HandleMap<int> propagateBirthYears(const HandleMap<GrampsPerson>& people,
                                              const HandleMap<GrampsFamily>& families);
    // The family links of `people` and `families`, kept for later versions (which need the
    // scratch space estimateBirthYears gives them).
    static std::shared_ptr<BirthYearGraph> linkFamilies(const HandleMap<GrampsPerson>& people,
                                                        const HandleMap<GrampsFamily>& families);
    // Makes `estimates` equal to propagateBirthYears(people, families) for the `graph` made
    // from them, writing only the entries that differ; the linked groups are walked on several
    // threads. The walk's working years then become the graph's scratch space.
    static void estimateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                   BirthYearGraph& graph);
    // Both: returns the family links it walked, for later versions.
    static std::shared_ptr<BirthYearGraph> updateBirthYears(HandleMap<int>& estimates,
                                                            const HandleMap<GrampsPerson>& people,
                                                            const HandleMap<GrampsFamily>& families);
    // The same for a version whose families and set of persons are those `graph` was made
    // from, and whose persons' dates differ from the version `estimates` belong to in
    // `redated` at most: only the persons linked to those are estimated again. False, with
    // nothing changed, when a handle of `redated` is not in the graph.
    static bool updateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                 BirthYearGraph& graph, const std::vector<std::string>& redated);
    // The same for a version whose families differ from `familiesBefore` (those `graph` was
    // last linked for) in `changedFamilies` at most (changed, added or removed), and
    // whose persons differ in `changedPersons` at most (redated, added or removed): the graph
    // takes the new families' links, and the persons linked to any of those are estimated again.
    static void updateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                 const HandleMap<GrampsFamily>& familiesBefore, const HandleMap<GrampsFamily>& families,
                                 BirthYearGraph& graph, const std::vector<std::string>& changedFamilies,
                                 const std::vector<std::string>& changedPersons);
};

class GrampsDatabase {
public:
    struct Parents {
        const GrampsPerson* father = nullptr;
        const GrampsPerson* mother = nullptr;
    };
    struct Spouse {
        const GrampsPerson* spouse = nullptr;
        const GrampsFamily* family = nullptr;
    };

    static constexpr int assumedMaximumLifespan = 100;

    // The shared database of a window with nothing loaded, built once.
    static DatabasePtr empty();

    GrampsDatabase(const GrampsDatabase&) = delete;
    GrampsDatabase& operator=(const GrampsDatabase&) = delete;

    // The builder's thirteen stored fields.
    const std::string title;
    const std::optional<std::string> homePersonHandle;
    const HandleMap<GrampsPerson> peopleByHandle;  // with derived fields filled
    const HandleMap<GrampsFamily> familiesByHandle;
    const HandleMap<GrampsEvent> eventsByHandle;
    const HandleMap<GrampsPlace> placesByHandle;
    const HandleMap<GrampsNote> notesByHandle;
    const std::string fileFormat;
    const std::optional<std::string> schemaVersion;
    const std::optional<std::string> sourceSoftware;
    const std::optional<std::string> submitterName;
    const std::optional<std::string> submitterEmail;
    const std::string characterEncoding;

    // Derived data. allPeople points into peopleByHandle, sorted by surname then first name.
    const std::vector<const GrampsPerson*> allPeople;
    const HandleSet handlesWithParents;
    const HandleMap<int> estimatedBirthYearByHandle;

    GrampsDatabaseBuilder makeBuilder() const;

    const GrampsPerson* person(std::string_view handle) const;
    const GrampsFamily* family(std::string_view handle) const;
    const GrampsEvent* event(std::string_view handle) const;
    const GrampsPlace* place(std::string_view handle) const;
    const GrampsNote* note(std::string_view handle) const;

    bool hasParents(const GrampsPerson& person) const;

    // The person with birth and death dates and places derived again, by the rule of build(),
    // from the events that are not private; the death evidence is kept as it is.
    GrampsPerson withoutPrivateEventData(const GrampsPerson& person) const;

    // Kin queries; results point into this database.
    Parents parents(const GrampsPerson& person) const;
    std::vector<Spouse> spouses(const GrampsPerson& person) const;
    std::vector<const GrampsPerson*> children(const GrampsPerson& person) const;
    std::vector<const GrampsPerson*> siblings(const GrampsPerson& person) const;
    std::optional<int> estimatedBirthYear(const GrampsPerson& person) const;
    bool isPossiblyLiving(const GrampsPerson& person, int referenceYear) const;

    // Lets go of the family links kept for the estimates of later versions, for a tree that is
    // not going to be edited. A version made from it after all walks its families anew.
    void releaseBirthYearLinks() const;
    // The bytes held by the family links kept for the estimates of later versions (for
    // measurements); 0 while none are kept.
    std::size_t birthYearLinksBytes() const;

private:
    friend struct GrampsDatabaseBuilder;
    struct Parts;
    struct Update;
    explicit GrampsDatabase(Parts&& parts);

    // The family links the estimates are walked over, shared by a loaded tree and every version
    // made from it by editing: they follow the families of the version last made, and a new
    // version changes them to its own.
    struct BirthYearLinks;
    const std::shared_ptr<BirthYearLinks> birthYearLinks_;
};
