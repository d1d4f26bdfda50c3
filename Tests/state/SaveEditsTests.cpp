// Saving a window's edits: the applied part of the log goes into the file through the writer,
// the file is read again and a fresh log starts on it; failures keep or settle the log so that
// the window and the file never disagree about what has been saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FileFlags.hpp"
#include "ViewModelTestSupport.hpp"
#include "editing/GrampsWriter.hpp"
#include "model/GenealogyImporter.hpp"

namespace {

constexpr const char* kTree = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE database PUBLIC "-//Gramps//DTD Gramps XML 1.7.1//EN"
"http://gramps-project.org/xml/1.7.1/grampsxml.dtd">
<database xmlns="http://gramps-project.org/xml/1.7.1/">
  <header>
    <created date="2024-01-01" version="5.1.6"/>
  </header>
  <people>
    <person handle="_karl" id="I0001">
      <gender>M</gender>
      <name type="Birth Name">
        <first>Karl</first>
        <surname>Berg</surname>
      </name>
    </person>
    <person handle="_lene" id="I0002">
      <gender>F</gender>
      <name type="Birth Name">
        <first>Lene</first>
        <surname>Berg</surname>
      </name>
    </person>
  </people>
</database>
)";

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<std::string> firstNames(const GrampsDatabase& database)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : database.allPeople)
        result.push_back(person->firstName);
    return result;
}

// A window on a real Gramps file in a temporary folder. The importer is the program's own,
// except that a test can make the next imports fail; the writer is the program's own unless a
// test replaces it.
class FileWindow {
public:
    explicit FileWindow(QuillometViewModelServices::Writer writer = {})
        : path(temp.writeFile(QStringLiteral("tree.gramps"), kTree)), model(false, makeServices(std::move(writer)))
    {}
    ~FileWindow()
    {
        QuillometViewModel::waitForBackgroundLoads(5000);
        QuillometViewModel::waitForBackgroundEditWork(5000);
    }

    void load()
    {
        model.loadFile(path, false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_FALSE(model.errorMessage().has_value());
    }

    const GrampsPerson& person(const std::string& handle) const { return *model.database()->person(handle); }

    // Backups written beside the file.
    QStringList backups() const
    {
        return QFileInfo(path).dir().entryList({QStringLiteral("tree.gramps.backup-*")}, QDir::Files, QDir::Name);
    }

private:
    QuillometViewModelServices makeServices(QuillometViewModelServices::Writer writer)
    {
        QuillometViewModelServices services =
            temp.services([failing = failImports](std::string_view bytes, std::string_view name) {
                if (*failing)
                    throw GenealogyImporter::ImportError(GenealogyImporter::ImportErrorCode::unsupportedFormat,
                                                         "The file could not be read.");
                return GenealogyImporter::importData(bytes, name);
            });
        services.writer = std::move(writer);
        return services;
    }

public:
    std::shared_ptr<bool> failImports = std::make_shared<bool>(false);
    TemporarySettings temp;
    QString path;
    QuillometViewModel model;
};

}  // namespace

TEST(SaveEdits, WritesTheAppliedEditsAndStartsAFreshLogOnTheFile)
{
    FileWindow window;
    window.load();
    QuillometViewModel& model = window.model;
    const QByteArray original = contents(window.path);
    model.setFocusPerson(window.person("_lene"), true);

    ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
    ASSERT_TRUE(model.createPerson("Otto", "Meyer", Gender::male));
    ASSERT_TRUE(model.createPerson("Undone", "Meyer", Gender::male));
    model.undo();
    ASSERT_EQ(model.operationIndex(), 2);

    ASSERT_TRUE(model.savePendingEdits());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // Two edits written; the undone one went with the rest of the log.
    const std::regex summary(R"(2 changes saved to tree\.gramps\. Backup: tree\.gramps\.backup-\d{8}-\d{6})");
    ASSERT_TRUE(model.lastSaveSummary());
    EXPECT_TRUE(std::regex_match(model.lastSaveSummary()->toStdString(), summary))
        << model.lastSaveSummary()->toStdString();
    EXPECT_TRUE(model.operations().empty());
    EXPECT_EQ(model.operationIndex(), 0);
    EXPECT_FALSE(model.undoTitle());
    EXPECT_FALSE(model.redoTitle());

    // The window shows the file as it is now on disk.
    const DatabasePtr onDisk = GenealogyImporter::importData(contents(window.path).toStdString(), "tree.gramps");
    EXPECT_EQ(model.database(), model.loadedDatabase());
    EXPECT_EQ(firstNames(*onDisk), (std::vector<std::string>{"Karl", "Lene", "Anna", "Otto"}));
    EXPECT_EQ(firstNames(*model.database()), firstNames(*onDisk));
    EXPECT_TRUE(model.database()->peopleByHandle == onDisk->peopleByHandle);
    ASSERT_EQ(window.backups().size(), 1);
    EXPECT_EQ(contents(QFileInfo(window.path).dir().filePath(window.backups().front())), original);
    EXPECT_EQ(QStringLiteral("Backup: ") + window.backups().front(),
              model.lastSaveSummary()->section(QStringLiteral(". "), 1));

    // Focus and selection stay on the same person, now the re-read record.
    ASSERT_TRUE(model.focusPerson());
    EXPECT_EQ(model.focusPerson()->handle, "_lene");
    EXPECT_EQ(model.selectedPerson(), model.focusPerson());
    EXPECT_FALSE(model.layoutResult().nodes.empty());

    // The allocator starts from the file: a new person never takes a saved one's identity.
    const std::optional<std::string> next = model.createPerson("Emil", "Meyer", Gender::male);
    ASSERT_TRUE(next);
    EXPECT_EQ(model.loadedDatabase()->person(*next), nullptr);
    ASSERT_TRUE(model.savePendingEdits());
    EXPECT_TRUE(std::regex_match(model.lastSaveSummary()->toStdString(),
                                 std::regex(R"(1 change saved to tree\.gramps\. Backup: .+)")));
    EXPECT_EQ(firstNames(*model.database()), (std::vector<std::string>{"Karl", "Lene", "Anna", "Emil", "Otto"}));
    // A second save never replaces the first backup.
    EXPECT_EQ(window.backups().size(), 2);
}

TEST(SaveEdits, NothingAppliedIsASuccessfulSaveThatTouchesNothing)
{
    int writes = 0;
    FileWindow window([&](std::span<const TreeOperation>, const std::filesystem::path&) {
        ++writes;
        return GrampsWriter::SaveOutcome{};
    });
    window.load();
    QuillometViewModel& model = window.model;
    ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
    model.undo();

    EXPECT_TRUE(model.savePendingEdits());
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(model.operations().size(), 1u);  // the undone edit can still be redone
    EXPECT_EQ(model.lastSaveSummary(), std::nullopt);
    EXPECT_EQ(contents(window.path), QByteArray(kTree));
}

TEST(SaveEdits, AFailedWriteKeepsTheLogAndTheTree)
{
    struct Case {
        const char* name;
        std::function<void(FileWindow&)> breakIt;  // before the save
        std::string message;                       // the start of the error text
    };
    const std::vector<Case> cases = {
        {"the person is gone from the file",
         [](FileWindow& w) {
             QByteArray changed(kTree);
             changed.replace("_lene", "_gone");
             w.temp.writeFile(QStringLiteral("tree.gramps"), changed);
         },
         "The person _lene is no longer present in the file on disk."},
        {"the file is not Gramps XML any more",
         [](FileWindow& w) { w.temp.writeFile(QStringLiteral("tree.gramps"), "0 HEAD\n0 TRLR\n"); }, ""},
        {"the file is gone", [](FileWindow& w) { QFile::remove(w.path); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileWindow window;
        window.load();
        QuillometViewModel& model = window.model;
        PersonDraft draft = model.draft(window.person("_lene"));
        draft.firstName = "Helene";
        model.applyDraft(draft, window.person("_lene"));
        ASSERT_EQ(model.operationIndex(), 1);
        const DatabasePtr shown = model.database();
        c.breakIt(window);
        const QByteArray before = contents(window.path);

        EXPECT_FALSE(model.savePendingEdits());
        ASSERT_TRUE(model.errorMessage());
        EXPECT_FALSE(model.errorMessage()->isEmpty());
        EXPECT_TRUE(model.errorMessage()->startsWith(QString::fromStdString(c.message)))
            << model.errorMessage()->toStdString();
        EXPECT_EQ(model.operationIndex(), 1);
        EXPECT_EQ(model.operations().size(), 1u);
        EXPECT_EQ(model.database(), shown);
        EXPECT_EQ(model.lastSaveSummary(), std::nullopt);
        EXPECT_EQ(contents(window.path), before);
        EXPECT_TRUE(window.backups().isEmpty());
    }
}

TEST(SaveEdits, AnInjectedWriterFailureIsShownWithItsOwnText)
{
    FileWindow window([](std::span<const TreeOperation>, const std::filesystem::path&) -> GrampsWriter::SaveOutcome {
        throw GrampsWriteError::verificationFailed("the person count changed");
    });
    window.load();
    ASSERT_TRUE(window.model.createPerson("Anna", "Meyer", Gender::female));
    EXPECT_FALSE(window.model.savePendingEdits());
    EXPECT_EQ(window.model.errorMessage(),
              QStringLiteral("Safety check failed, nothing was written: the person count changed"));
    EXPECT_EQ(window.model.operationIndex(), 1);
}

TEST(SaveEdits, AFileThatCannotBeReadBackStillCountsAsSaved)
{
    FileWindow window;
    window.load();
    QuillometViewModel& model = window.model;
    model.setFocusPerson(window.person("_karl"), true);
    ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
    const DatabasePtr shown = model.database();

    *window.failImports = true;
    EXPECT_FALSE(model.savePendingEdits());
    EXPECT_EQ(model.errorMessage(),
              QStringLiteral("The changes were saved to \u201Ctree.gramps\u201D, but the file could "
                             "not be read back: The file could not be read."));
    EXPECT_EQ(model.lastSaveSummary(), std::nullopt);
    // The file holds the edit, so the log no longer does; the tree shown is the new base.
    EXPECT_TRUE(model.operations().empty());
    EXPECT_EQ(model.operationIndex(), 0);
    EXPECT_FALSE(model.hasUnsavedEdits());
    EXPECT_EQ(model.database(), shown);
    EXPECT_EQ(model.loadedDatabase(), shown);
    EXPECT_EQ(model.focusPerson()->handle, "_karl");

    // Saving again writes only what was edited since: Anna is in the file once.
    *window.failImports = false;
    ASSERT_TRUE(model.createPerson("Otto", "Meyer", Gender::male));
    ASSERT_TRUE(model.savePendingEdits()) << model.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(firstNames(*model.database()), (std::vector<std::string>{"Karl", "Lene", "Anna", "Otto"}));
    const DatabasePtr onDisk = GenealogyImporter::importData(contents(window.path).toStdString(), "tree.gramps");
    EXPECT_EQ(firstNames(*onDisk), (std::vector<std::string>{"Karl", "Lene", "Anna", "Otto"}));
}

TEST(SaveEdits, PeopleMissingFromTheReReadTreeFallBack)
{
    // A writer that leaves Karl out of the file, as if someone had deleted him meanwhile.
    FileWindow* target = nullptr;
    FileWindow window([&](std::span<const TreeOperation> operations, const std::filesystem::path& file) {
        QByteArray changed(kTree);
        changed.replace("_karl", "_other").replace("Karl", "Zeno");
        target->temp.writeFile(QStringLiteral("tree.gramps"), changed);
        GrampsWriter::SaveOutcome outcome;
        outcome.appliedOperations = static_cast<int>(operations.size());
        EXPECT_EQ(file.filename(), "tree.gramps");
        return outcome;
    });
    target = &window;
    window.load();
    QuillometViewModel& model = window.model;
    model.setFocusPerson(window.person("_karl"), true);
    model.setEditingPerson(window.person("_karl"));
    PersonDraft draft = model.draft(window.person("_karl"));
    draft.firstName = "Karlchen";
    model.applyDraft(draft, window.person("_karl"));

    ASSERT_TRUE(model.savePendingEdits());
    EXPECT_EQ(model.lastSaveSummary(), QStringLiteral("1 change saved to tree.gramps. No backup could be written."));
    // The first person of the re-read tree in name order: Lene Berg before Zeno Berg.
    ASSERT_TRUE(model.focusPerson());
    EXPECT_EQ(model.focusPerson()->handle, "_lene");
    EXPECT_EQ(model.selectedPerson(), std::nullopt);
    EXPECT_EQ(model.editingPerson(), std::nullopt);
}

TEST(SaveEdits, RefusedWhileEditingIsNotPossible)
{
    FileWindow window;
    window.load();
    QuillometViewModel& model = window.model;
    ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
    // A load that has not finished yet: the edits stay, the save is refused with the reason.
    model.loadFile(window.temp.writeFile(QStringLiteral("other.gramps"), kTree), false);
    ASSERT_TRUE(model.isLoading());
    EXPECT_FALSE(model.savePendingEdits());
    EXPECT_EQ(model.errorMessage(), model.editingUnavailableReason());
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(model.operationIndex(), 1);
    EXPECT_EQ(contents(window.path), QByteArray(kTree));
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
}

TEST(SaveEdits, BackupsFallBackToTheUserDataFolder)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/quillomet-data-home");
    EXPECT_EQ(QuillometViewModel::backupFolder(), QStringLiteral("/tmp/quillomet-data-home/Quillomet/Backups"));
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

// A file that cannot be saved is not offered for editing, so no edit is made that would be
// stranded; the reason says why. Read-only counts for the superuser too.
TEST(SaveEdits, AReadOnlyFileIsNotEditable)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> protect;
        std::function<void(const QString&)> release;
        QString reason;
    };
    const std::vector<Case> cases{
        {"no write bit", [](const QString& path) { return ::chmod(QFile::encodeName(path).constData(), 0444) == 0; },
         [](const QString&) {}, QStringLiteral("This file cannot be edited because it is read-only.")},
        {"immutable",
         [](const QString& path) { return TestFiles::setImmutable(QFile::encodeName(path).toStdString(), true); },
         [](const QString& path) { TestFiles::setImmutable(QFile::encodeName(path).toStdString(), false); },
         QStringLiteral("This file cannot be edited because it is marked as unchangeable (immutable or append-only).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileWindow window;
        if (!c.protect(window.path)) {
            ADD_FAILURE() << "the file could not be protected";
            continue;
        }
        window.load();
        QuillometViewModel& model = window.model;
        EXPECT_FALSE(model.canEditPeople());
        EXPECT_EQ(model.editingUnavailableReason(), c.reason);
        EXPECT_FALSE(model.createPerson("Anna", "Meyer", Gender::female));
        EXPECT_EQ(model.errorMessage(), c.reason);
        EXPECT_EQ(model.operationIndex(), 0);
        c.release(window.path);
    }
}

// A file made read-only after it was opened is not saved over: the edits stay in the window.
TEST(SaveEdits, AFileMadeReadOnlyAfterOpeningIsNotSaved)
{
    FileWindow window;
    window.load();
    QuillometViewModel& model = window.model;
    ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
    ASSERT_EQ(::chmod(QFile::encodeName(window.path).constData(), 0444), 0);

    EXPECT_FALSE(model.savePendingEdits());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("This file cannot be edited because it is read-only."));
    EXPECT_EQ(model.operationIndex(), 1);
    EXPECT_EQ(contents(window.path), QByteArray(kTree));
    EXPECT_TRUE(window.backups().isEmpty());
}

// A backup that went to the fallback folder is named with that folder, so it can be found; one
// beside the file by its name only.
TEST(SaveEdits, TheSummaryNamesTheFolderOfABackupKeptElsewhere)
{
    std::filesystem::path backup;
    FileWindow window([&](std::span<const TreeOperation> operations, const std::filesystem::path&) {
        GrampsWriter::SaveOutcome outcome;
        outcome.appliedOperations = static_cast<int>(operations.size());
        outcome.backupPath = backup;
        return outcome;
    });
    window.load();
    QuillometViewModel& model = window.model;
    const std::filesystem::path beside =
        std::filesystem::path(QFile::encodeName(window.path).toStdString()).parent_path();
    struct Case {
        std::filesystem::path backup;
        QString summary;
    };
    const std::vector<Case> cases{
        {"/home/ada/.local/share/Quillomet/Backups/tree.gramps.backup-20240102-030405",
         QStringLiteral("1 change saved to tree.gramps. Backup: tree.gramps.backup-20240102-030405 in "
                        "/home/ada/.local/share/Quillomet/Backups")},
        {beside / "tree.gramps.backup-20240102-030405",
         QStringLiteral("1 change saved to tree.gramps. Backup: tree.gramps.backup-20240102-030405")},
    };
    for (const Case& c : cases) {
        backup = c.backup;
        ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
        ASSERT_TRUE(model.savePendingEdits());
        EXPECT_EQ(model.lastSaveSummary(), c.summary);
    }
}
