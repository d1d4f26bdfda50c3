// Quillomet: a desktop genealogy program. One running program per user: a launch while one
// runs hands its files over and ends.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QUrl>

#include "app/HeapStart.hpp"
#include "app/QuillometApp.hpp"
#include "app/SingleInstance.hpp"
#include "canvas/DropParsing.hpp"
#include "updater/UpdateService.hpp"
#ifdef QUILLOMET_TEST_HOOKS
#include "app/TestHooks.hpp"
#endif

namespace {

// The files named on the command line, as absolute paths. File managers may pass file URLs;
// only local ones count.
QStringList filesToOpen(const QStringList& arguments)
{
    QStringList files;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            if (const std::optional<QString> path = DropParsing::localFile(QUrl(argument)))
                files << *path;
            continue;
        }
        files << QFileInfo(argument).absoluteFilePath();
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything else: this may start the program again.
    HeapStart::startAgainForBigTrees(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillomet"));
    QApplication::setOrganizationName(QStringLiteral("Quillomet"));
    QApplication::setApplicationVersion(QString::fromStdString(UpdateService::shared().currentVersion()));
    QApplication::setDesktopFileName(QStringLiteral("quillomet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillomet/quillomet.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Explore family trees from GEDCOM and Gramps files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Family-tree files to open, each in a window."),
                                 QStringLiteral("[files...]"));
    parser.process(application);
    const QStringList files = filesToOpen(parser.positionalArguments());

    const QString serverName = SingleInstance::serverName();
    if (SingleInstance::handOver(serverName, files))
        return 0;

    SingleInstance instance;
    instance.listen(serverName);  // without it this program simply runs on its own

    QuillometApp app;
    QObject::connect(&instance, &SingleInstance::missingFilesNamed, &app, &QuillometApp::reportMissingFiles);
    QObject::connect(&instance, &SingleInstance::filesReceived, &app, &QuillometApp::openFiles);
    if (files.isEmpty())
        app.openLaunchWindow();
    else
        app.openFiles(files);
#ifdef QUILLOMET_TEST_HOOKS
    TestHooks::startFromEnvironment(app);
#endif

    const int status = QApplication::exec();
    app.closeAllWithoutAsking();
    return status;
}
