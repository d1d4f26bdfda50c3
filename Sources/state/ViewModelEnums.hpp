/*
 * Defines four enums and, for each, constexpr functions that turn a value into its raw text and
 * back; some also have icon, tooltip or toolbar texts. The way back has no table of its own: it
 * walks the enum's list of values and compares with toRawValue(), so both directions share one
 * spelling. A new enumerator therefore has to go into the enum, its list and each switch over it.
 * Left out of the list, its text would not be recognised.
 */
#pragma once
// The small choices a document window keeps: the inspector page, the missing-data marking,
// and the order and gender filter of the person list. Each has a text raw value (also its
// id, and the text shown in pickers); constructing one from text takes an exact,
// case-sensitive raw value and nothing else.
#include <array>
#include <optional>
#include <string_view>

// --- InspectorTab -------------------------------------------------------------------------

enum class InspectorTab { person, tree, plausibility, file };

// The length is written out, so a fifth entry does not compile until the 4 is raised. Raising it
// without adding an entry leaves a zero-initialised slot, which reads as a second
// InspectorTab::person.
inline constexpr std::array<InspectorTab, 4> allInspectorTabs{InspectorTab::person, InspectorTab::tree,
                                                              InspectorTab::plausibility, InspectorTab::file};

constexpr const char* toRawValue(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::person:
        return "Person";
    case InspectorTab::tree:
        return "Tree";
    case InspectorTab::plausibility:
        // The raw text differs from the enumerator's name: "Check" is recognised on the way back,
        // "Plausibility" is not.
        return "Check";
    case InspectorTab::file:
        return "File";
    }
    // Reached only when a number that matches no enumerator was cast to the enum. The switch has
    // no default, so a compiler that checks enum switches can point out a forgotten case.
    return "";
}

// For "File" the loop passes "Person", "Tree" and "Check" before it matches and gives
// InspectorTab::file; "file" or an empty text matches nothing and gives none.
constexpr std::optional<InspectorTab> inspectorTabFromRawValue(std::string_view raw)
{
    for (InspectorTab tab : allInspectorTabs) {
        // The string_view on the left makes this a comparison of characters, not of addresses.
        if (raw == toRawValue(tab))
            return tab;
    }
    return std::nullopt;
}

// Symbol name of the page picker's icon.
constexpr const char* iconName(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::person:
        return "person.crop.circle";
    case InspectorTab::tree:
        return "tree";
    case InspectorTab::plausibility:
        return "checklist";
    case InspectorTab::file:
        return "doc.text";
    }
    return "";
}

constexpr const char* tooltip(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::person:
        return "Details and data completeness of the selected person";
    case InspectorTab::tree:
        return "Statistics across the whole tree";
    case InspectorTab::plausibility:
        return "Plausibility check: contradictions and questionable records";
    case InspectorTab::file:
        return "Information about the opened file";
    }
    return "";
}

// --- MissingDataFilter --------------------------------------------------------------------

enum class MissingDataFilter { none, birthDate, birthPlace, deathDate, deathPlace, parents, anyDate };

// The raw values are all different, so the order of this list does not affect which filter a text
// gives.
inline constexpr std::array<MissingDataFilter, 7> allMissingDataFilters{
    MissingDataFilter::none,      MissingDataFilter::birthDate,  MissingDataFilter::birthPlace,
    MissingDataFilter::deathDate, MissingDataFilter::deathPlace, MissingDataFilter::parents,
    MissingDataFilter::anyDate};

constexpr const char* toRawValue(MissingDataFilter filter)
{
    switch (filter) {
    case MissingDataFilter::none:
        return "None";
    case MissingDataFilter::birthDate:
        return "Birth Date";
    case MissingDataFilter::birthPlace:
        return "Birth Place";
    case MissingDataFilter::deathDate:
        return "Death Date";
    case MissingDataFilter::deathPlace:
        return "Death Place";
    case MissingDataFilter::parents:
        return "Parents";
    case MissingDataFilter::anyDate:
        return "Birth or Death";
    }
    return "";
}

// Takes raw values, not labels: "Birth Date" gives birthDate, while the label texts "Birth" and
// "Off" give none.
constexpr std::optional<MissingDataFilter> missingDataFilterFromRawValue(std::string_view raw)
{
    for (MissingDataFilter filter : allMissingDataFilters) {
        if (raw == toRawValue(filter))
            return filter;
    }
    return std::nullopt;
}

// The short name the toolbar puts after "Without: ". Not a raw value.
constexpr const char* label(MissingDataFilter filter)
{
    switch (filter) {
    case MissingDataFilter::none:
        return "Off";
    case MissingDataFilter::birthDate:
        return "Birth";
    case MissingDataFilter::birthPlace:
        return "Birth Place";
    case MissingDataFilter::deathDate:
        return "Death";
    case MissingDataFilter::deathPlace:
        return "Death Place";
    case MissingDataFilter::parents:
        return "Parents";
    case MissingDataFilter::anyDate:
        return "Birth or Death";
    }
    return "";
}

// Shares its name with the icon function of the inspector pages. Scoped enums do not convert into
// one another, so the argument type alone picks the right one.
constexpr const char* iconName(MissingDataFilter filter)
{
    switch (filter) {
    case MissingDataFilter::none:
        return "slash.circle";
    case MissingDataFilter::birthDate:
        return "asterisk";
    case MissingDataFilter::birthPlace:
        return "mappin.slash";
    case MissingDataFilter::deathDate:
        return "cross";
    case MissingDataFilter::deathPlace:
        return "mappin.and.ellipse";
    case MissingDataFilter::parents:
        return "person.2.slash";
    case MissingDataFilter::anyDate:
        return "calendar.badge.exclamationmark";
    }
    return "";
}

// --- PersonSortOrder ----------------------------------------------------------------------

enum class PersonSortOrder { surname, birthYear, id };

inline constexpr std::array<PersonSortOrder, 3> allPersonSortOrders{PersonSortOrder::surname,
                                                                    PersonSortOrder::birthYear, PersonSortOrder::id};

constexpr const char* toRawValue(PersonSortOrder order)
{
    switch (order) {
    case PersonSortOrder::surname:
        // The dash is part of the raw value: "Last Name (A-Z)" with a plain hyphen is not
        // recognised. Replacing the character would also make texts saved with it unknown to
        // personSortOrderFromRawValue().
        return "Last Name (A\u2013Z)";  // en dash
    case PersonSortOrder::birthYear:
        return "Birth Year";
    case PersonSortOrder::id:
        return "ID";
    }
    return "";
}

constexpr std::optional<PersonSortOrder> personSortOrderFromRawValue(std::string_view raw)
{
    for (PersonSortOrder order : allPersonSortOrders) {
        if (raw == toRawValue(order))
            return order;
    }
    return std::nullopt;
}

// --- GenderFilter -------------------------------------------------------------------------

enum class GenderFilter { all, male, female };

inline constexpr std::array<GenderFilter, 3> allGenderFilters{GenderFilter::all, GenderFilter::male,
                                                              GenderFilter::female};

constexpr const char* toRawValue(GenderFilter filter)
{
    switch (filter) {
    case GenderFilter::all:
        return "All";
    case GenderFilter::male:
        return "Male";
    case GenderFilter::female:
        return "Female";
    }
    return "";
}

// An unknown text gives none and not GenderFilter::all, so the caller has to choose the fallback.
constexpr std::optional<GenderFilter> genderFilterFromRawValue(std::string_view raw)
{
    for (GenderFilter filter : allGenderFilters) {
        if (raw == toRawValue(filter))
            return filter;
    }
    return std::nullopt;
}
