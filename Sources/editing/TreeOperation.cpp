/*
 * Gives tree operations their equality, their texts and an identity string. summary(),
 * affectedHandles() and printedForm() each visit the operation variant with one lambda per kind.
 * identity() joins two of them: it hashes the printed form with a seed drawn once per process and
 * puts the summary in front. Because the identity rests on the printed form, a field that is left
 * out there cannot tell two operations apart.
 */
#include "editing/TreeOperation.hpp"

#include <cstdint>
#include <functional>
#include <random>

#include "model/shared/Text.hpp"

namespace {

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    // An absent text and an empty one are different. After this test both are present or both
    // absent, so looking at one of them is enough below.
    if (a.has_value() != b.has_value())
        return false;
    return !a || Text::equal(*a, *b);
}

// A printed form that tells any two different operations apart: every field, named, with
// texts quoted and escaped so that no field can run into the next.
class Printer {
public:
    // Each field() call appends to the same string and returns the printer, which lets the calls
    // be chained; done() adds the bracket that closes the one opened here.
    explicit Printer(const char* caseName) : out_(caseName) { out_ += '('; }

    Printer& field(const char* name, const std::string& text)
    {
        open(name);
        quote(text);
        return *this;
    }
    Printer& field(const char* name, const std::optional<std::string>& text)
    {
        open(name);
        // The missing value is written without quotes, so it cannot be confused with a text that
        // happens to be nil, which prints as "nil" in quotes.
        if (text)
            quote(*text);
        else
            out_ += "nil";
        return *this;
    }
    Printer& field(const char* name, const std::optional<GrampsNewRecord>& record)
    {
        open(name);
        // The braces keep the two quoted parts together as one value: handle E1 with id X1 prints
        // as {"E1","X1"}.
        if (record) {
            out_ += '{';
            quote(record->handle);
            out_ += ',';
            quote(record->id);
            out_ += '}';
        } else {
            out_ += "nil";
        }
        return *this;
    }
    // Wrapping the record in an optional selects the overload above; passing it on unwrapped would
    // make this function call itself without end. A required record therefore prints just like an
    // optional one that is present.
    Printer& field(const char* name, const GrampsNewRecord& record) { return field(name, std::optional(record)); }
    Printer& field(const char* name, Gender gender)
    {
        open(name);
        out_ += toRawValue(gender);
        return *this;
    }
    Printer& field(const char* name, const std::optional<Gender>& gender)
    {
        open(name);
        out_ += gender ? toRawValue(*gender) : "nil";
        return *this;
    }
    Printer& field(const char* name, ParentRole role)
    {
        open(name);
        out_ += toRawValue(role);
        return *this;
    }
    std::string done() { return out_ + ')'; }

private:
    void open(const char* name)
    {
        // The separator goes before every field but the first, so no trailing comma has to be
        // removed when the form is closed.
        if (!first_)
            out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
    }
    void quote(std::string_view text)
    {
        out_ += '"';
        for (char c : text) {
            // The backslash must be escaped along with the quote. Otherwise a text ending in a
            // backslash would seem to escape its own closing quote, and the next field could run
            // into it. The text a"b comes out as "a\"b".
            if (c == '"' || c == '\\')
                out_ += '\\';
            out_ += c;
        }
        out_ += '"';
    }

    std::string out_;
    bool first_ = true;
};

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator stands only between parts: an empty list gives an empty string, and a
        // single part comes back unchanged.
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::uint64_t processSeed()
{
    // A local static is initialised once, even when several threads arrive together, so all the
    // identities made in one run share the same seed.
    static const std::uint64_t seed = [] {
        std::random_device random;
        // Two draws fill the 64 bits, the first one shifted into the upper half. The cast has to
        // come before the shift, because the drawn type is normally only 32 bits wide.
        return (static_cast<std::uint64_t>(random()) << 32) | random();
    }();
    return seed;
}

}  // namespace

// MARK: - ParentRole

const char* toRawValue(ParentRole role)
{
    // These spellings are the ones parentRoleFromRawValue() reads back, so the two functions must
    // change together. They also appear in the printed form.
    return role == ParentRole::father ? "father" : "mother";
}

std::optional<ParentRole> parentRoleFromRawValue(std::string_view raw)
{
    // The match is exact and case-sensitive: "father" is accepted, while the display label
    // "Father" gives nothing.
    if (raw == "father")
        return ParentRole::father;
    if (raw == "mother")
        return ParentRole::mother;
    return std::nullopt;
}

const char* label(ParentRole role)
{
    // The capitalised form stands alone as a label; where the word falls inside a sentence, as in
    // summary(), it is lowered first.
    return role == ParentRole::father ? "Father" : "Mother";
}

std::optional<ParentRole> parentRoleFor(Gender gender)
{
    switch (gender) {
    case Gender::male:
        return ParentRole::father;
    case Gender::female:
        return ParentRole::mother;
    // An unknown gender does not settle which slot a parent takes, so the caller gets no role and
    // has to obtain one in another way.
    case Gender::unknown:
        break;
    }
    return std::nullopt;
}

// MARK: - Payload equality

namespace TreeOps {

bool CreatePerson::operator==(const CreatePerson& other) const
{
    // Names and handles are compared through Text::equal here and in the operators below, so
    // spellings that it treats as equal do not make two operations different.
    return record == other.record && Text::equal(firstName, other.firstName) && Text::equal(surname, other.surname) &&
           gender == other.gender;
}

bool DeletePerson::operator==(const DeletePerson& other) const
{
    return Text::equal(handle, other.handle) && Text::equal(displayName, other.displayName);
}

bool SetParent::operator==(const SetParent& other) const
{
    // The family record to create is part of the comparison, so the same link planned with a
    // different new family is a different operation.
    return Text::equal(childHandle, other.childHandle) && Text::equal(parentHandle, other.parentHandle) &&
           role == other.role && familyToCreate == other.familyToCreate;
}

bool RemoveParent::operator==(const RemoveParent& other) const
{
    return Text::equal(childHandle, other.childHandle) && Text::equal(parentHandle, other.parentHandle);
}

bool AddSpouse::operator==(const AddSpouse& other) const
{
    // The optional family handle goes through sameText(), as the plain == of optionals would
    // compare the bytes and bypass Text::equal.
    return Text::equal(personHandle, other.personHandle) && Text::equal(spouseHandle, other.spouseHandle) &&
           familyToCreate == other.familyToCreate && sameText(familyHandle, other.familyHandle);
}

bool RemoveSpouse::operator==(const RemoveSpouse& other) const
{
    return Text::equal(familyHandle, other.familyHandle) && Text::equal(spouseHandle, other.spouseHandle);
}

bool AddChild::operator==(const AddChild& other) const
{
    return Text::equal(parentHandle, other.parentHandle) && Text::equal(childHandle, other.childHandle) &&
           sameText(familyHandle, other.familyHandle) && familyToCreate == other.familyToCreate;
}

bool RemoveChild::operator==(const RemoveChild& other) const
{
    return Text::equal(familyHandle, other.familyHandle) && Text::equal(childHandle, other.childHandle);
}

// MARK: - Summary, affected handles, identity

std::string summary(const TreeOperation& operation)
{
    return std::visit(TreeOps::Overloaded{
                          [](const PersonEdit& edit) { return "Edit " + joined(edit.changedFieldNames(), ", "); },
                          [](const FamilyEdit&) { return std::string("Edit marriage"); },
                          [](const CreatePerson& op) {
                              // Empty names are left out before joining, which avoids stray
                              // spaces. The surname Smith alone gives "Add Smith", both names give
                              // "Add Ann Smith", and with neither the text falls back to "Add
                              // person".
                              std::vector<std::string> names;
                              if (!op.firstName.empty())
                                  names.push_back(op.firstName);
                              if (!op.surname.empty())
                                  names.push_back(op.surname);
                              return "Add " + (names.empty() ? std::string("person") : joined(names, " "));
                          },
                          [](const DeletePerson& op) { return "Delete " + op.displayName; },
                          [](const SetParent& op) { return "Set " + Text::lower(label(op.role)); },
                          [](const RemoveParent&) { return std::string("Remove parent"); },
                          [](const AddSpouse&) { return std::string("Add spouse"); },
                          [](const RemoveSpouse&) { return std::string("Remove spouse"); },
                          [](const AddChild&) { return std::string("Add child"); },
                          [](const RemoveChild&) { return std::string("Remove child"); },
                      },
                      operation);
}

std::vector<std::string> affectedHandles(const TreeOperation& operation)
{
    using Handles = std::vector<std::string>;
    // The handles come from the operation's own fields without any lookup in the tree. Person
    // operations report people, and the family they run through is not listed: removing a spouse
    // or a child names just the person taken out. Only a family edit reports a family handle.
    return std::visit(TreeOps::Overloaded{
                          [](const PersonEdit& edit) { return Handles{edit.personHandle}; },
                          [](const FamilyEdit& edit) { return Handles{edit.familyHandle}; },
                          [](const CreatePerson& op) { return Handles{op.record.handle}; },
                          [](const DeletePerson& op) { return Handles{op.handle}; },
                          [](const SetParent& op) {
                              return Handles{op.childHandle, op.parentHandle};
                          },
                          [](const RemoveParent& op) {
                              return Handles{op.childHandle, op.parentHandle};
                          },
                          [](const AddSpouse& op) {
                              return Handles{op.personHandle, op.spouseHandle};
                          },
                          [](const RemoveSpouse& op) { return Handles{op.spouseHandle}; },
                          [](const AddChild& op) {
                              return Handles{op.parentHandle, op.childHandle};
                          },
                          [](const RemoveChild& op) { return Handles{op.childHandle}; },
                      },
                      operation);
}

std::string printedForm(const TreeOperation& operation)
{
    // The case name leads, so operations of different kinds differ from the first word on even
    // when their handles agree. Removing child I1 from family F1 prints as
    // removeChild(familyHandle: "F1", childHandle: "I1").
    return std::visit(
        TreeOps::Overloaded{
            [](const PersonEdit& e) {
                // The records to create are printed along with the edited values, so two edits
                // with the same texts but different new handles stay distinct. Fields that were
                // not set still appear, as nil.
                return Printer("editPerson")
                    .field("personHandle", e.personHandle)
                    .field("firstName", e.firstName)
                    .field("surname", e.surname)
                    .field("gender", e.gender)
                    .field("birthDateText", e.birthDateText)
                    .field("birthPlace", e.birthPlace)
                    .field("deathDateText", e.deathDateText)
                    .field("deathPlace", e.deathPlace)
                    .field("noteText", e.noteText)
                    .field("birthEventToCreate", e.birthEventToCreate)
                    .field("deathEventToCreate", e.deathEventToCreate)
                    .field("noteToCreate", e.noteToCreate)
                    .done();
            },
            [](const FamilyEdit& e) {
                return Printer("editFamily")
                    .field("familyHandle", e.familyHandle)
                    .field("marriageDateText", e.marriageDateText)
                    .field("marriagePlace", e.marriagePlace)
                    .field("eventToCreate", e.eventToCreate)
                    .done();
            },
            [](const CreatePerson& op) {
                return Printer("createPerson")
                    .field("record", op.record)
                    .field("firstName", op.firstName)
                    .field("surname", op.surname)
                    .field("gender", op.gender)
                    .done();
            },
            [](const DeletePerson& op) {
                return Printer("deletePerson").field("handle", op.handle).field("displayName", op.displayName).done();
            },
            [](const SetParent& op) {
                return Printer("setParent")
                    .field("childHandle", op.childHandle)
                    .field("parentHandle", op.parentHandle)
                    .field("role", op.role)
                    .field("familyToCreate", op.familyToCreate)
                    .done();
            },
            [](const RemoveParent& op) {
                return Printer("removeParent")
                    .field("childHandle", op.childHandle)
                    .field("parentHandle", op.parentHandle)
                    .done();
            },
            [](const AddSpouse& op) {
                return Printer("addSpouse")
                    .field("personHandle", op.personHandle)
                    .field("spouseHandle", op.spouseHandle)
                    .field("familyToCreate", op.familyToCreate)
                    .field("familyHandle", op.familyHandle)
                    .done();
            },
            [](const RemoveSpouse& op) {
                return Printer("removeSpouse")
                    .field("familyHandle", op.familyHandle)
                    .field("spouseHandle", op.spouseHandle)
                    .done();
            },
            [](const AddChild& op) {
                return Printer("addChild")
                    .field("parentHandle", op.parentHandle)
                    .field("childHandle", op.childHandle)
                    .field("familyHandle", op.familyHandle)
                    .field("familyToCreate", op.familyToCreate)
                    .done();
            },
            [](const RemoveChild& op) {
                return Printer("removeChild")
                    .field("familyHandle", op.familyHandle)
                    .field("childHandle", op.childHandle)
                    .done();
            },
        },
        operation);
}

std::string identity(const TreeOperation& operation)
{
    // Mixing a per-process random seed into the hash keeps anyone from storing the identity
    // and expecting it back in another run.
    std::uint64_t value = std::hash<std::string>{}(printedForm(operation)) ^ processSeed();
    // These steps spread a change in any bit over the whole number. Each can be undone (a shift
    // combined by xor, and a multiplication by an odd number modulo 2^64), so two different hashes
    // never become equal here. The type must stay unsigned, because the multiplication relies on
    // wrapping around.
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    // The summary makes the identity readable, and the number separates operations that share one:
    // two added children both begin with "Add child#" and differ in the digits that follow. Equal
    // printed forms give the same string throughout a run.
    return summary(operation) + "#" + std::to_string(value);
}

}  // namespace TreeOps
