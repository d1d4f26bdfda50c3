#pragma once
// A document window's view model on a copy of a real Gramps file in a temporary folder, for
// the person editor's tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/AppTestSupport.hpp"
#include "state/ViewModelTestSupport.hpp"

namespace EditorTest {

class TreeWindow {
public:
    explicit TreeWindow(const char* sample = "data.gramps")
        : path(temp.path(QStringLiteral("tree.gramps"))), model(false, temp.services())
    {
        QFile::copy(QStringLiteral(QUILLOMET_TESTDATA "/gramps/") + QString::fromLatin1(sample), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        model.loadFile(path, false);
        processEventsUntil([&] { return !model.isLoading(); });
    }
    ~TreeWindow()
    {
        QuillometViewModel::waitForBackgroundLoads(5000);
        QuillometViewModel::waitForBackgroundEditWork(5000);
    }

    // The person with this Gramps ID as the tree now shows them.
    GrampsPerson person(const std::string& id) const
    {
        for (const GrampsPerson* candidate : model.database()->allPeople) {
            if (candidate->id == id)
                return *candidate;
        }
        ADD_FAILURE() << "no person " << id;
        return {};
    }

    QStringList backups() const
    {
        return QFileInfo(path).dir().entryList({QStringLiteral("tree.gramps.backup-*")}, QDir::Files);
    }

    TemporarySettings temp;
    QString path;
    QuillometViewModel model;
};

}  // namespace EditorTest
