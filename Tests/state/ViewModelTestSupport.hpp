#pragma once
// Small trees and a view model on throw-away settings for the view-model tests.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "model/GrampsDatabase.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"
#include "support/TreeSketch.hpp"

namespace TestTrees {

// One person of a table of people; birth and death are set on the record itself, as a reader
// leaves them, without events.
// Every member has a default, so rows may leave out the fields they do not need.
struct PersonSpec {
    std::string handle{};
    std::string id{};
    std::string firstName{};
    std::string surname{};
    Gender gender = Gender::unknown;
    std::optional<GrampsDate> birthDate{};
    std::optional<std::string> birthPlace{};
    std::optional<GrampsDate> deathDate{};
    std::optional<std::string> deathPlace{};
};

struct FamilySpec {
    std::string handle;
    std::optional<std::string> father;
    std::optional<std::string> mother;
    std::vector<std::string> children;
};

inline GrampsDate year(int value)
{
    return GrampsDate::fromValue(std::to_string(value));
}

// The tables sketched into a builder; families are linked on both sides.
inline GrampsDatabaseBuilder builder(const std::vector<PersonSpec>& people,
                                     const std::vector<FamilySpec>& families = {})
{
    TreeSketch sketch;
    for (const PersonSpec& entry : people) {
        if (sketch.builder().peopleByHandle.contains(entry.handle))
            continue;
        sketch.person(entry.handle, entry.firstName, entry.surname, entry.gender, entry.id);
        GrampsPerson& person = sketch.personRecord(entry.handle);
        person.birthDate = entry.birthDate;
        person.birthPlace = entry.birthPlace;
        person.deathDate = entry.deathDate;
        person.deathPlace = entry.deathPlace;
    }
    for (const FamilySpec& entry : families)
        sketch.family(entry.handle, entry.father, entry.mother, entry.children);
    return sketch.builder();
}

inline DatabasePtr tree(const std::vector<PersonSpec>& people, const std::vector<FamilySpec>& families = {},
                        std::optional<std::string> homePerson = std::nullopt, std::string title = "Family Tree")
{
    GrampsDatabaseBuilder b = builder(people, families);
    b.homePersonHandle = std::move(homePerson);
    b.title = std::move(title);
    return b.build();
}

inline std::vector<std::string> ids(const PersonRows& rows)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : rows.people())
        result.push_back(person->id);
    return result;
}

inline std::vector<std::string> ids(const std::vector<GrampsPerson>& people)
{
    std::vector<std::string> result;
    for (const GrampsPerson& person : people)
        result.push_back(person.id);
    return result;
}

}  // namespace TestTrees

// Settings and remembered-file storage in a temporary folder, never the user's own.
class TemporarySettings {
public:
    TemporarySettings()
        : userDefaults_(
              std::make_shared<QSettings>(dir_.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat))
    {}

    QuillometViewModelServices services(std::function<DatabasePtr(std::string_view, std::string_view)> importer = {},
                                        std::function<bool(QuillometViewModel&)> confirmLeaving = {})
    {
        QuillometViewModelServices result;
        result.importer = std::move(importer);
        result.confirmLeaving = std::move(confirmLeaving);
        result.settings = &settings_;
        result.userDefaults = userDefaults_;
        return result;
    }

    QuillometSettings& settings() { return settings_; }
    QSettings& userDefaults() { return *userDefaults_; }
    // A file in the temporary folder holding `contents`; returns its absolute path.
    QString writeFile(const QString& name, const QByteArray& contents = "0 HEAD\n")
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
        return path;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QuillometSettings settings_{
        std::make_unique<QSettings>(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)};
    std::shared_ptr<QSettings> userDefaults_;
};

// Runs the event loop until `done` holds or five seconds pass; returns `done()`.
template <class Predicate>
bool processEventsUntil(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
