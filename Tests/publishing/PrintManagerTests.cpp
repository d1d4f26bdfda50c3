// Printing and the PDF export through the real entry points, with the dialogs scripted: the
// sheets that reach a PDF printer, the PDF's page, the suggested file name, failures, and a
// rendered page kept for people to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/ModalPrompter.hpp"
#include "publishing/PrintManager.hpp"
#include "publishing/TreePagePainter.hpp"
#include "state/ViewModelTestSupport.hpp"

namespace {

using TestTrees::PersonSpec;

// Answers the save dialog with a scripted path and the print dialog by sending the job to a
// PDF file; records what it was offered.
class PrintPrompter final : public ModalPrompter {
public:
    // Left empty, chooseSaveFile returns no path, which is how the tests play a cancelled save
    // dialog.
    std::optional<QString> savePath;
    // Left empty, confirmPrint returns false, which stands for a cancelled print dialog.
    std::optional<QString> printFile;
    // The two offered values stay empty until the matching dialog is requested, so a test can tell
    // "was not asked" from "was asked and cancelled".
    std::optional<SaveChoice> offeredSave;
    std::optional<int> offeredPages;
    // Pages the user picks in the print dialog; none: all.
    std::optional<std::pair<int, int>> pageRange;

    int ask(QWidget*, const ModalAlert&) override { return 0; }
    std::optional<QString> chooseFile(QWidget*, const FileChoice&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const SaveChoice& choice) override
    {
        offeredSave = choice;
        return savePath;
    }
    bool confirmPrint(QWidget*, QPrinter& printer, int pageCount) override
    {
        // Recorded before the cancel check, so a cancelled dialog still leaves its page count
        // behind.
        offeredPages = pageCount;
        if (!printFile)
            return false;
        // Choosing the PDF format on the printer itself lets the job run on a machine with no
        // print queue, and the result can be measured afterwards.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*printFile);
        if (pageRange) {
            // The from and to pages count from 1 and both ends are included, so the pair (2, 3)
            // means two pages. The range mode tells the printing code to honour them.
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(pageRange->first, pageRange->second);
        }
        return true;
    }
};

// Sizes are in PDF points. The zeros remain when the tool's output does not match, so a comparison
// with a real page then fails instead of reading garbage.
struct PdfInfo {
    int pages = 0;
    double width = 0.0;
    double height = 0.0;
};

// What poppler's pdfinfo reads from a file.
PdfInfo pdfInfo(const QString& path)
{
    // The checks in this helper are EXPECT rather than ASSERT because an ASSERT returns from the
    // function without a value, which C++ allows only where the return type is void.
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without the tool lands here rather than in the page checks.
    EXPECT_TRUE(process.waitForFinished(30000)) << "pdfinfo (poppler-utils) must be installed";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    PdfInfo info;
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    // A line such as "Page size: 2080 x 1120 pts" yields 2080 and 1120; the dot in the character
    // class lets fractional sizes like 595.28 through as well.
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(out);
    if (size.hasMatch()) {
        info.width = size.captured(1).toDouble();
        info.height = size.captured(2).toDouble();
    }
    return info;
}

// A family wide enough to need several sheets at 100 %: one couple with twelve children, and a
// child with four of their own.
DatabasePtr wideFamily()
{
    // The woman comes first and her handle "_a" is the one passed on at the end of this function.
    // Her two given names also matter to the export test, which expects both in the suggested file
    // name.
    std::vector<PersonSpec> people{
        {.handle = "_a",
         .id = "I1",
         .firstName = "Anna Maria",
         .surname = "Berg",
         .gender = Gender::female,
         .birthDate = TestTrees::year(1900),
         .birthPlace = "Uppsala"},
        {.handle = "_b",
         .id = "I2",
         .firstName = "Erik",
         .surname = "Berg",
         .gender = Gender::male,
         .birthDate = TestTrees::year(1898)},
    };
    std::vector<std::string> children;
    for (int i = 0; i < 12; ++i) {
        const std::string handle = "_c" + std::to_string(i);
        // Odd children get a birth year and even ones get none: child 1 is born in 1926, child 3
        // in 1928, child 11 in 1936. The gaps give the missing-birth-date filter in the last test
        // something to find.
        people.push_back({handle, "C" + std::to_string(i), "Child" + std::to_string(i), "Berg", Gender::unknown,
                          i % 2 ? std::optional<GrampsDate>(TestTrees::year(1925 + i)) : std::nullopt});
        children.push_back(handle);
    }
    std::vector<std::string> grandchildren;
    for (int i = 0; i < 4; ++i) {
        // These four stop at the surname, so they carry no birth date either.
        people.push_back({"_g" + std::to_string(i), "G" + std::to_string(i), "Grand" + std::to_string(i), "Lind"});
        grandchildren.push_back("_g" + std::to_string(i));
    }
    // The first family ties both parents to the twelve children. The second has "_c1" as its
    // single parent, with no partner, and the four grandchildren, giving a third generation and 18
    // people in total.
    return TestTrees::tree(people, {{"_f1", "_b", "_a", children}, {"_f2", "_c1", std::nullopt, grandchildren}}, "_a",
                           "The Bergs");
}

// A hand-made picture whose bounding box is exactly 2000 × 1000.
TreePicture knownPicture(bool landscape)
{
    // Built directly instead of through a view model, so the pixel tests know each coordinate in
    // advance and do not depend on the layout code.
    TreePicture picture;
    picture.layout.boundingBox = {0, 0, 2000, 1000};
    TreeLayoutNode focus;
    focus.person.firstName = "Anna";
    focus.person.surname = "Berg";
    focus.person.gender = Gender::female;
    // Spans x 50 to 270 and y 50 to 122. The colour test samples the bottom edge at its middle,
    // (160, 122), so moving this card means moving that point too.
    focus.rect = {50, 50, 220, 72};
    focus.isFocus = true;
    TreeLayoutNode marked;
    marked.person.firstName = "Erik";
    marked.person.surname = "Berg";
    // Spans x 1730 to 1950 and y 878 to 950, leaving the same 50 units to the far corner of the
    // box as the focus card leaves to the near one. In the tiled test this puts it on the last
    // sheet.
    marked.rect = {1730, 878, 220, 72};
    picture.layout.nodes = {focus, marked};
    // Runs from the middle of the focus card's right side (50 + 36 = 86) to the middle of the
    // marked card's left side (878 + 36 = 914). Its own midpoint is therefore (1000, 500), which
    // the tiled test looks for.
    picture.layout.edges.push_back({"e", "a", "b", {270, 86}, {1730, 914}, std::nullopt, false});
    // One flag for each entry of the node list, in the same order: the focus card is unmarked and
    // the second card is marked.
    picture.markedMissing = {false, true};
    picture.treeTitle = QStringLiteral("The Bergs");
    picture.focusName = QStringLiteral("Anna Berg");
    picture.generations = QStringLiteral("All Generations");
    picture.viewMode = QStringLiteral("Descendants");
    picture.options.landscape = landscape;
    // A fixed text keeps the drawn page the same whatever day the test runs.
    picture.date = QStringLiteral("Dec 17, 2026");
    return picture;
}

// Gives each test its own settings, a view model loaded with the wide family and a scripted
// prompter. Member order matters: env is built before the model that uses its services, and
// prompter_ before previous_, whose initialiser installs it.
class PrintManagerTest : public ::testing::Test {
protected:
    PrintManagerTest() : previous_(ModalPrompter::install(prompter_))
    {
        // The descendants view spreads the children and grandchildren out, which makes the layout
        // wide enough to need several sheets at full size.
        model.setViewMode(TreeViewMode::descendants);
        model.setDatabase(wideFamily());
    }
    // The installed prompter is shared beyond this fixture, so the earlier one is put back for
    // whatever test runs next.
    ~PrintManagerTest() override { ModalPrompter::install(previous_); }

    // Takes the texts as the settings store them. The header and colour settings are left as they
    // were.
    void usePrintSettings(const char* paper, const char* orientation, const char* scaleMode)
    {
        env.settings().setPrintPaperSize(QString::fromLatin1(paper));
        env.settings().setPrintOrientation(QString::fromLatin1(orientation));
        env.settings().setPrintScaleMode(QString::fromLatin1(scaleMode));
    }

    // The folder and its files disappear with the fixture. An empty name gives the folder itself,
    // which the cancel test uses to list its contents.
    QString output(const QString& name) const { return dir_.filePath(name); }

    TemporarySettings env;
    QuillometViewModel model{false, env.services()};
    std::shared_ptr<PrintPrompter> prompter_ = std::make_shared<PrintPrompter>();

private:
    std::shared_ptr<ModalPrompter> previous_;
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(PrintManagerTest, APDFPrinterReceivesEverySheetOfTheTiledTreeOrOneWhenFitted)
{
    // Without a focus person there would be no meaningful layout to measure, so the test stops
    // here.
    ASSERT_TRUE(model.focusPerson());
    const LayoutRect box = model.layoutResult().boundingBox;
    struct Row {
        const char* paper;
        const char* orientation;
        const char* scaleMode;
        PrintLayout::Paper expectedPaper;
        bool landscape;
    };
    // Each row pairs the stored texts with the typed values they should lead to. The first three
    // rows are tiled and the last is fitted.
    const Row rows[] = {
        {"A4", "Portrait", "Actual Size", PrintLayout::Paper::a4, false},
        {"Letter", "Landscape", "Actual Size", PrintLayout::Paper::letter, true},
        {"A3", "Portrait", "Actual Size", PrintLayout::Paper::a3, false},
        {"A4", "Landscape", "Fit to Page", PrintLayout::Paper::a4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.paper) + " " + row.orientation + " " + row.scaleMode);
        usePrintSettings(row.paper, row.orientation, row.scaleMode);
        // The expected page count comes from the layout rules applied to the same box, so it
        // follows the layout if card sizes change. The header flag and colour mode are literals
        // because usePrintSettings does not set them.
        const PrintLayout::PageGeometry expected = PrintLayout::pageGeometry(
            PrintLayout::orientedPaper(row.expectedPaper, row.landscape),
            PrintLayout::PrintOptions::fromSettings(row.paper, row.orientation, true, row.scaleMode, "Full Color"),
            box);
        if (std::string(row.scaleMode) == "Actual Size") {
            ASSERT_GT(expected.totalPages, 1) << "the tree must need several sheets for this check";
        }

        // Paper and orientation together differ in each row, so no row can read a PDF left by an
        // earlier one.
        const QString file = output(QStringLiteral("print-%1-%2.pdf").arg(row.paper, row.orientation));
        prompter_->printFile = file;
        PrintManager::printTree(model, env.settings());
        // The count is checked twice: here as the dialog was told it, and below as it arrived in
        // the file.
        EXPECT_EQ(prompter_->offeredPages, expected.totalPages);
        const PdfInfo info = pdfInfo(file);
        EXPECT_EQ(info.pages, expected.totalPages);
        const LayoutSize paper = PrintLayout::orientedPaper(row.expectedPaper, row.landscape);
        // The printer's paper is a named size; PDF boxes are written in whole points.
        EXPECT_NEAR(info.width, paper.width, 0.5);
        // A4 is 595.28 × 841.89 points. Rounded to 595 × 842 that is off by 0.28 and 0.11, so half
        // a point covers the rounding while a wrong paper size still fails.
        EXPECT_NEAR(info.height, paper.height, 0.5);
    }
}

TEST_F(PrintManagerTest, OnlyThePagesChosenInThePrintDialogArePrinted)
{
    usePrintSettings("A4", "Portrait", "Actual Size");
    prompter_->printFile = output(QStringLiteral("range.pdf"));
    prompter_->pageRange = std::make_pair(2, 3);
    PrintManager::printTree(model, env.settings());
    // Pages 2 and 3 must exist for the count below to mean anything. value_or(0) turns a dialog
    // that was not asked into a plain failure.
    ASSERT_GE(prompter_->offeredPages.value_or(0), 3);
    EXPECT_EQ(pdfInfo(output(QStringLiteral("range.pdf"))).pages, 2);
}

TEST_F(PrintManagerTest, NothingIsOfferedWithoutATreeAndNothingIsWrittenWhenCancelled)
{
    // This model gets no database, unlike the fixture's own.
    QuillometViewModel empty{false, env.services()};
    // A real path is scripted on purpose: had the export asked, it would have gone on to write
    // this file, and the folder check at the end would notice.
    prompter_->savePath = output(QStringLiteral("never.pdf"));
    PrintManager::printTree(empty, env.settings());
    PrintManager::exportPDF(empty, env.settings());
    EXPECT_FALSE(prompter_->offeredPages);
    EXPECT_FALSE(prompter_->offeredSave);

    // With the path cleared and printFile not set in this test, both dialogs now answer as
    // cancelled.
    prompter_->savePath.reset();
    PrintManager::printTree(model, env.settings());  // the print dialog is cancelled
    PrintManager::exportPDF(model, env.settings());  // the save dialog is cancelled
    EXPECT_TRUE(prompter_->offeredPages);
    EXPECT_TRUE(prompter_->offeredSave);
    EXPECT_TRUE(QDir(output(QString())).entryList(QDir::Files).isEmpty());
    // Cancelling is a choice and not a failure, so the window must show no error.
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(PrintManagerTest, ThePDFExportWritesOnePageSizedForTheWholeTree)
{
    // Paper size is left at its default, A4, which is what the expected page below is computed
    // from.
    env.settings().setPrintOrientation(QStringLiteral("Portrait"));
    const QString file = output(QStringLiteral("tree.pdf"));
    prompter_->savePath = file;
    PrintManager::exportPDF(model, env.settings());
    ASSERT_TRUE(prompter_->offeredSave);
    // The spaces in "Anna Maria Berg" become underscores in the file name.
    EXPECT_EQ(prompter_->offeredSave->suggestedName, QStringLiteral("FamilyTree_Anna_Maria_Berg.pdf"));
    EXPECT_EQ(prompter_->offeredSave->title, QStringLiteral("Export Family Tree as PDF"));
    EXPECT_EQ(prompter_->offeredSave->prompt, QStringLiteral("Export"));
    EXPECT_FALSE(model.errorMessage());

    const PrintLayout::PDFPage expected = PrintLayout::pdfPage(
        PrintLayout::orientedPaper(PrintLayout::Paper::a4, false), model.layoutResult().boundingBox);
    const PdfInfo info = pdfInfo(file);
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.width, expected.size.width, 0.5);
    EXPECT_NEAR(info.height, expected.size.height, 0.5);

    // A tree of 2000 × 1000 on A4 landscape: a page of 2080 × 1120.
    const QString known = output(QStringLiteral("known.pdf"));
    // writePDF returns an empty result on success and an error otherwise, so ASSERT_FALSE here
    // means "was written".
    ASSERT_FALSE(PrintManager::writePDF(known, knownPicture(true)));
    const PdfInfo knownInfo = pdfInfo(known);
    EXPECT_EQ(knownInfo.pages, 1);
    // Both sides are whole numbers of points, so nothing is lost when the box is written and the
    // comparison can be exact.
    EXPECT_DOUBLE_EQ(knownInfo.width, 2080);
    EXPECT_DOUBLE_EQ(knownInfo.height, 1120);
}

TEST_F(PrintManagerTest, AFailedWriteLeavesNoFileAndBecomesTheWindowsError)
{
    // The folder "missing" is not created, so the file cannot be opened for writing.
    const QString missingFolder = output(QStringLiteral("missing/tree.pdf"));
    prompter_->savePath = missingFolder;
    PrintManager::exportPDF(model, env.settings());
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("The PDF could not be saved: ")));
    // Longer than the bare prefix means that a cause follows it.
    EXPECT_GT(model.errorMessage()->size(), QStringLiteral("The PDF could not be saved: ").size());
    EXPECT_FALSE(QFile::exists(missingFolder));

    // An earlier export of the same name stays whole until a new one is complete.
    const QString earlier = output(QStringLiteral("earlier.pdf"));
    ASSERT_FALSE(PrintManager::writePDF(earlier, knownPicture(true)));
    const QByteArray before = [&] {
        QFile file(earlier);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // A folder already occupies this target path, so the write has to fail. The file beside it
    // must come through with its bytes unchanged.
    ASSERT_TRUE(QDir().mkpath(output(QStringLiteral("earlier.pdf.dir"))));
    EXPECT_TRUE(PrintManager::writePDF(output(QStringLiteral("earlier.pdf.dir")), knownPicture(true)));
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
}

TEST_F(PrintManagerTest, CardsShowFocusAndMarkingInColourOrMonochrome)
{
    // Pixel checks on a page drawn at one pixel per point.
    auto render = [](const TreePicture& picture) {
        // The page offset is returned with the image because the picture is shifted on the page; a
        // layout point has to be moved by it before its pixel can be read.
        const PrintLayout::PDFPage page = PrintLayout::pdfPage(
            PrintLayout::orientedPaper(picture.options.paper, picture.options.landscape), picture.layout.boundingBox);
        QImage image(static_cast<int>(page.size.width), static_cast<int>(page.size.height), QImage::Format_RGB32);
        QPainter painter(&image);
        TreePagePainter::drawPDFPage(painter, picture, page);
        // Ending the painter first makes sure drawing is finished before the image is copied into
        // the result.
        painter.end();
        return std::make_pair(image, page.offset);
    };
    TreePicture picture = knownPicture(true);
    const auto [colour, offset] = render(picture);
    // The focus card's border on its bottom edge, half way along.
    const QColor focusBorder = colour.pixelColor(static_cast<int>(offset.x + 160), static_cast<int>(offset.y + 122));
    // White, grey and black have equal red and blue, so the margin of 80 demands a real blue and
    // not an anti-aliased grey.
    EXPECT_GT(focusBorder.blue(), focusBorder.red() + 80) << "focus border is blue in colour";
    // Inside the marked card, right of its texts: pale red.
    const QColor markedFill = colour.pixelColor(static_cast<int>(offset.x + 1940), static_cast<int>(offset.y + 940));
    EXPECT_GT(markedFill.red(), markedFill.green());

    // Nothing else changes, so the page and its offset match the colour run and the same two
    // points can be compared.
    picture.options.monochrome = true;
    const auto [mono, same] = render(picture);
    const QColor monoBorder = mono.pixelColor(static_cast<int>(same.x + 160), static_cast<int>(same.y + 122));
    EXPECT_LT(monoBorder.lightness(), 60) << "focus border is black in monochrome";
    // Dark alone would also fit a deep blue; nearly equal red and blue show that the border has
    // lost its colour.
    EXPECT_LT(std::abs(monoBorder.blue() - monoBorder.red()), 20);
    const QColor monoMarked = mono.pixelColor(static_cast<int>(same.x + 1940), static_cast<int>(same.y + 940));
    EXPECT_GT(monoMarked.red(), monoMarked.green()) << "marked cards stay pink in monochrome";
}

TEST_F(PrintManagerTest, EachTiledSheetShowsItsOwnPieceOfTheTree)
{
    // A4 portrait, 8 sheets of 535.28 × 731.89; one pixel per point.
    TreePicture picture = knownPicture(false);
    // Actual size turns tiling on. The 2000 units across need four columns of 535.28 and the 1000
    // down need two rows of 731.89, hence eight sheets.
    picture.options.fitToPage = false;
    const PrintLayout::PageGeometry geometry = PrintLayout::pageGeometry(
        PrintLayout::orientedPaper(PrintLayout::Paper::a4, false), picture.options, picture.layout.boundingBox);
    ASSERT_EQ(geometry.totalPages, 8);
    auto sheet = [&](int page) {
        QImage image(static_cast<int>(geometry.printableWidth), static_cast<int>(geometry.printableHeight),
                     QImage::Format_RGB32);
        QPainter painter(&image);
        TreePagePainter::drawPrintPage(painter, picture, geometry, page);
        painter.end();
        return image;
    };
    // Where a layout point lands on the sheet (column, row) that shows it.
    auto onSheet = [&](double x, double y, int column, int row) {
        // The point (1940, 940) on sheet (4,2) becomes x = 10 + 1940 - 1605.84 = 344 and y = 48 +
        // 940 - 731.89 = 256. Sheets are numbered along the rows, so (4,2) is number 8 and (2,1)
        // is number 2.
        return QPoint(static_cast<int>(10 + x - 535.28 * (column - 1)), static_cast<int>(48 + y - 731.89 * (row - 1)));
    };
    // The marked card, inside its right end, lies on the last sheet (4,2).
    const QColor marked = sheet(8).pixelColor(onSheet(1940, 940, 4, 2));
    EXPECT_GT(marked.red(), marked.green() + 5) << "the marked card's pale red fill";
    // The long edge's middle, at (1000, 500), is drawn on sheet (2,1).
    const QImage second = sheet(2);
    const QPoint middle = onSheet(1000, 500, 2, 1);
    bool edgeFound = false;
    // The computed point is (474, 548) after truncation. Searching three pixels up and down allows
    // for that rounding and for the line's slope and thickness.
    for (int dy = -3; dy <= 3 && !edgeFound; ++dy) {
        const QColor pixel = second.pixelColor(middle + QPoint(0, dy));
        edgeFound = pixel.blue() > pixel.red() + 40;
    }
    EXPECT_TRUE(edgeFound) << "the edge crosses sheet 2";
}

TEST_F(PrintManagerTest, RenderedPagesAreKeptForPeopleToLookAt)
{
    model.setMissingDataFilter(MissingDataFilter::birthDate);
    // Kept outside the temporary folder so that the pictures outlive the test; mkpath also
    // succeeds if the folder is already there.
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));
    struct Job {
        const char* name;
        bool print;
    };
    for (const Job& job : {Job{"pdf-export", false}, Job{"print-sheet", true}}) {
        const QString pdf = output(QString::fromLatin1(job.name) + QStringLiteral(".pdf"));
        if (job.print) {
            usePrintSettings("A4", "Landscape", "Fit to Page");
            prompter_->printFile = pdf;
            PrintManager::printTree(model, env.settings());
        } else {
            prompter_->savePath = pdf;
            PrintManager::exportPDF(model, env.settings());
        }
        const QString png = QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/") + QString::fromLatin1(job.name);
        QProcess render;
        // Renders page 1 alone at 100 dots per inch. With -singlefile the tool adds just ".png" to
        // the given name and no page number, which is why the image is loaded under that exact
        // name.
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                      QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                      QStringLiteral("1"), pdf, png});
        ASSERT_TRUE(render.waitForFinished(60000));
        ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        const QImage image(png + QStringLiteral(".png"));
        ASSERT_FALSE(image.isNull()) << job.name;
        // The page is not blank: the cards' outlines and texts darken a fair share of it.
        int drawn = 0;
        // Every second pixel in both directions is looked at, a quarter of the page, so 500 hits
        // stand for roughly 2000 darkened pixels.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2)
                drawn += QColor(image.pixel(x, y)).lightness() < 200;
        }
        EXPECT_GT(drawn, 500) << job.name;
    }
}
