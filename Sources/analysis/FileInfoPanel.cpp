/*
 * Builds the page that describes the loaded data file (name, format, size, path, origin, record
 * counts) and opens the file's place in the desktop's file manager. A build reads the attributes
 * once into a DataFileInfo and hands it to the section builders, whose widgets are stacked in one
 * column. The widgets are not updated in place: a change such as the copied state goes into
 * showCopiedBanner_ first and shows after the next rebuild. showing_ counts the times the tab was
 * shown and ties the banner's timer to one of them. Revealing the file asks over D-Bus first and
 * falls back to opening the folder.
 */
#include "analysis/FileInfoPanel.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "canvas/CanvasStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "state/QuillometViewModel.hpp"

using AnalysisPanelStyle::ClampedText;
using AnalysisPanelStyle::column;
using AnalysisPanelStyle::RoundedBox;
using AnalysisPanelStyle::row;
using AnalysisPanelStyle::TextStyle;
using AnalysisPanelStyle::Tint;

namespace {

QColor tint(Tint tint, const QWidget& widget, double opacity = 1.0)
{
    return AnalysisPanelStyle::color(tint, widget, opacity);
}

QLabel* text(const QString& content, const QFont& font, const QColor& color, bool wrap = false)
{
    return AnalysisPanelStyle::label(content, font, color, wrap);
}

// A bordered push button at the small control size, labelled by a symbol and a title.
QPushButton* smallButton(const char* symbol, const QString& title)
{
    // The fixed size policy keeps the button at its size hint, so spare width in a row goes to the
    // stretch behind the buttons.
    auto* button = new QPushButton(SymbolIcons::icon(symbol), title);
    button->setFont(AnalysisPanelStyle::systemFont(11));
    button->setIconSize(QSize(12, 12));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// --- FileManagerReveal --------------------------------------------------------------------

namespace FileManagerReveal {

// Only builds the call and sends nothing. The arguments must be streamed in the order the
// ShowItems method declares them: a string list, then a string. The path is sent as a fully
// encoded URI, so "My tree.ged" ends in "My%20tree.ged".
QDBusMessage showItemsMessage(const QString& path)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The URI list and the (empty) start-up notification id.
    message << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    return message;
}

// The folder that holds the file, not the file itself: for "/data/trees/a.ged" it is the URL of
// "/data/trees". A relative path is resolved against the working directory.
QUrl folderUrl(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

// Returns at once; the answer is handled later from the event loop. `context` must not be null: it
// is the parent of the watcher and the receiver of the connection, so if it is destroyed before
// the answer comes, the watcher goes with it and the fallback does not run.
void showItem(const QString& path, QObject* context)
{
    const QUrl folder = folderUrl(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nobody to ask, so the folder is opened directly.
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(showItemsMessage(path)), context);
    // `folder` is captured by value because the handler runs after this function has returned.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [folder](QDBusPendingCallWatcher* call) {
        // An error also covers a desktop where no service answers to that name; the user then sees
        // the folder, without the file selected.
        if (call->isError())
            QDesktopServices::openUrl(folder);
        // The watcher is still emitting its signal here, so it is deleted later from the event
        // loop and not on the spot.
        call->deleteLater();
    });
}

}  // namespace FileManagerReveal

// --- MetadataRow --------------------------------------------------------------------------

MetadataRow::MetadataRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(label), value_(value)
{
    // The label has no stretch and the value has 1, so the value gets the remaining width and
    // wraps within it. Both are aligned to the top, which keeps the label beside the first line of
    // a value of several lines.
    QHBoxLayout* layout = row(8, this);
    layout->addWidget(text(label, AnalysisPanelStyle::font(TextStyle::caption), tint(Tint::secondary, *this)), 0,
                      Qt::AlignTop);
    QLabel* valueLabel =
        text(value, AnalysisPanelStyle::font(TextStyle::caption, QFont::Medium), tint(Tint::primary, *this), true);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(valueLabel, 1);
}

// --- RecordCountTile ----------------------------------------------------------------------

RecordCountTile::RecordCountTile(const QString& title, std::optional<int> count, std::optional<QString> countText,
                                 const char* icon, Tint color, QWidget* parent)
    : QWidget(parent), title_(title),
      valueText_(countText ? *countText : AnalysisPanelStyle::decimal(count.value_or(0))), color_(color)
{
    // The text shown was settled in the initializer list: a countText wins over the count, and
    // with neither the tile shows the number 0. The "File Size" tile uses this by passing no count
    // and a ready text.
    QVBoxLayout* layout = column(4, 8, this);
    QHBoxLayout* top = row(8);
    top->addWidget(AnalysisPanelStyle::symbol(icon, 11, tint(color, *this), *this));
    top->addStretch(1);
    QLabel* value = text(valueText_, AnalysisPanelStyle::systemFont(14, QFont::Bold), tint(Tint::primary, *this));
    value->setObjectName(QStringLiteral("value"));
    top->addWidget(value);
    layout->addLayout(top);
    layout->addWidget(new ClampedText(title, AnalysisPanelStyle::systemFont(9), tint(Tint::secondary, *this), 1));
}

// Paints only the faint rounded background; Qt paints the child labels and the icon afterwards, on
// top of it. The colour is worked out at each paint, while those of the labels are fixed when the
// tile is built.
void RecordCountTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint(color_, *this, 0.06));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// --- FileAnalyticsView --------------------------------------------------------------------

FileAnalyticsView::FileAnalyticsView(QuillometViewModel* viewModel, QWidget* parent)
    : Page(QStringLiteral("fileAnalyticsView"), parent), viewModel_(viewModel)
{
    // A null view model is allowed: nothing is connected, and the methods that use it test for
    // null again.
    if (viewModel_) {
        // A load changes both: one build for the two.
        connect(viewModel_, &QuillometViewModel::databaseChanged, this, &FileAnalyticsView::scheduleRebuild);
        connect(viewModel_, &QuillometViewModel::currentFilePathChanged, this, &FileAnalyticsView::scheduleRebuild);
    }
    // Built when first shown.
}

// Raising showing_ makes a banner timer from an earlier showing void. The flag must be cleared
// before the rebuild, since fileCard reads it to choose the copy button.
void FileAnalyticsView::tabShown()
{
    ++showing_;
    showCopiedBanner_ = false;
    rebuild();
    verticalScrollBar()->setValue(0);
}

void FileAnalyticsView::copyPath()
{
    if (!viewModel_)
        return;
    // The path is asked for anew on the click and not taken from the built page; without one, the
    // clipboard is left alone.
    const std::optional<QString> path = viewModel_->fileInfo().filePath;
    if (!path)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*path);
    showCopiedBanner_ = true;
    rebuild();
    // The timer remembers the showing it was started in. If the path is copied while showing_ is 3
    // and the tab is shown again before the time is up, the timer finds 4 and leaves the page as
    // tabShown built it.
    const int showing = showing_;
    // `this` as the context drops the timer's call when the view is destroyed first.
    QTimer::singleShot(copiedBannerMilliseconds, this, [this, showing] {
        if (showing != showing_)
            return;
        showCopiedBanner_ = false;
        rebuild();
    });
}

void FileAnalyticsView::showInFileManager()
{
    if (!viewModel_)
        return;
    // Passing `this` as the context ties the pending answer to the life of this view.
    if (const std::optional<QString> path = viewModel_->fileInfo().filePath)
        FileManagerReveal::showItem(*path, this);
}

// Returns the page without a parent, so the caller has to take it over. Without a view model the
// info is made from no path and no database, and the sections are built all the same.
QWidget* FileAnalyticsView::buildContent()
{
    // One reading of the file's attributes serves the whole page.
    const DataFileInfo info = viewModel_ ? viewModel_->fileInfo() : DataFileInfo::make(std::nullopt, nullptr);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("filePage"));
    QVBoxLayout* layout = column(18, 16, page);
    layout->addWidget(header());
    layout->addWidget(fileCard(info));
    layout->addWidget(AnalysisPanelStyle::divider());
    layout->addWidget(provenance(info));
    layout->addWidget(AnalysisPanelStyle::divider());
    layout->addWidget(inventory(info));
    layout->addWidget(AnalysisPanelStyle::divider());
    layout->addWidget(closingLabel());
    // Takes the spare height, so the sections stay together at the top of a tall panel.
    layout->addStretch(1);
    return page;
}

QWidget* FileAnalyticsView::header()
{
    auto* box = new QWidget;
    QVBoxLayout* layout = column(4, 0, box);
    layout->addLayout(AnalysisPanelStyle::headerRow("doc.text.fill", 18, Tint::accent, QString::fromUtf8(title),
                                                    AnalysisPanelStyle::font(TextStyle::title3, QFont::Bold), *this));
    layout->addWidget(text(QStringLiteral("Technical specifications, file provenance, and record breakdown."),
                           AnalysisPanelStyle::font(TextStyle::caption), tint(Tint::secondary, *this), true));
    return box;
}

// The card always shows name, format and size; the path block and both buttons follow only when
// there is a path.
QWidget* FileAnalyticsView::fileCard(const DataFileInfo& info)
{
    auto* card = new RoundedBox(Tint::primary, 0.03, 10);
    card->setBorder(Tint::primary, 0.08);
    card->setObjectName(QStringLiteral("fileCard"));
    QVBoxLayout* layout = column(10, 12, card);

    QHBoxLayout* top = row(8);
    top->addWidget(AnalysisPanelStyle::symbol("doc.badge.gearshape", 20, tint(Tint::accent, *this), *this), 0,
                   Qt::AlignTop);
    QVBoxLayout* names = column(2, 0);
    auto* name =
        new ClampedText(info.fileName, AnalysisPanelStyle::font(TextStyle::headline), tint(Tint::primary, *this), 2);
    name->setObjectName(QStringLiteral("fileName"));
    names->addWidget(name);
    QHBoxLayout* formatRow = row(6);
    auto* badge = new RoundedBox(Tint::accent, 0.12, 4);
    QHBoxLayout* badgeRow = row(0, badge);
    // Replaces the margins of the row with the badge's own padding, 6 pixels at the sides and 2
    // above and below.
    badgeRow->setContentsMargins(6, 2, 6, 2);
    QLabel* format = text(info.fileFormat, AnalysisPanelStyle::systemFont(10, QFont::Bold), tint(Tint::accent, *this));
    format->setObjectName(QStringLiteral("fileFormat"));
    badgeRow->addWidget(format);
    formatRow->addWidget(badge);
    QLabel* size =
        text(info.fileSizeFormatted, AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::secondary, *this));
    size->setObjectName(QStringLiteral("fileSize"));
    formatRow->addWidget(size);
    formatRow->addStretch(1);
    names->addLayout(formatRow);
    top->addLayout(names, 1);
    layout->addLayout(top);

    if (!info.filePath)
        return card;
    layout->addWidget(AnalysisPanelStyle::divider());
    QVBoxLayout* pathBlock = column(4, 0);
    pathBlock->addWidget(
        text(QStringLiteral("Full File Path:"), AnalysisPanelStyle::systemFont(10), tint(Tint::secondary, *this)));
    // A path may have no blanks to break at, so it may wrap anywhere. Eliding in the middle keeps
    // the root and the file name readable, and the tool tip holds the whole path.
    auto* path = new ClampedText(*info.filePath, CanvasStyle::monospacedFont(11), tint(Tint::primary, *this), 3,
                                 Qt::ElideMiddle, ClampedText::Wrap::anywhere);
    path->setObjectName(QStringLiteral("filePath"));
    // Only the horizontal policy is changed; the vertical one stays as ClampedText set it.
    path->setSizePolicy(QSizePolicy::Expanding, path->sizePolicy().verticalPolicy());
    path->setToolTip(*info.filePath);
    pathBlock->addWidget(path);
    layout->addLayout(pathBlock);

    QHBoxLayout* buttons = row(8);
    QPushButton* reveal = smallButton("folder", QString::fromUtf8(showInFileManagerTitle));
    reveal->setObjectName(QStringLiteral("showInFileManagerButton"));
    connect(reveal, &QPushButton::clicked, this, &FileAnalyticsView::showInFileManager);
    buttons->addWidget(reveal);
    // The copied state is a differently labelled button, chosen as the card is built, which is why
    // copyPath rebuilds the page when the state starts and when it ends.
    QPushButton* copy = showCopiedBanner_ ? smallButton("checkmark", QString::fromUtf8(copiedTitle))
                                          : smallButton("doc.on.doc", QString::fromUtf8(copyPathTitle));
    copy->setObjectName(QStringLiteral("copyPathButton"));
    // Keeps the symbol's name readable on the button; it must follow the same flag as the icon
    // above.
    copy->setProperty("symbol", QString::fromLatin1(showCopiedBanner_ ? "checkmark" : "doc.on.doc"));
    connect(copy, &QPushButton::clicked, this, &FileAnalyticsView::copyPath);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return card;
}

QWidget* FileAnalyticsView::provenance(const DataFileInfo& info)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("provenance"));
    QVBoxLayout* layout = column(10, 0, block);
    layout->addLayout(AnalysisPanelStyle::headerRow("info.circle.fill", 14, Tint::accent,
                                                    QStringLiteral("Provenance & Metadata"),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this));
    QVBoxLayout* rows = column(8, 0);
    // An absent value takes the fallback; an empty one is shown as it is.
    rows->addWidget(new MetadataRow(QStringLiteral("Source Software:"),
                                    info.sourceSoftware.value_or(QString::fromUtf8(sourceSoftwareFallback))));
    // Tested for presence only, so an empty version still gets a row, unlike the submitter's name
    // and email below, which are left out when empty as well.
    if (info.schemaVersion)
        rows->addWidget(new MetadataRow(QStringLiteral("Schema / Version:"), *info.schemaVersion));
    rows->addWidget(new MetadataRow(QStringLiteral("Text Encoding:"), info.characterEncoding));
    if (info.submitterName && !info.submitterName->isEmpty())
        rows->addWidget(new MetadataRow(QStringLiteral("Submitter / Researcher:"), *info.submitterName));
    if (info.submitterEmail && !info.submitterEmail->isEmpty())
        rows->addWidget(new MetadataRow(QStringLiteral("Contact Email:"), *info.submitterEmail));
    if (info.fileModifiedDate) {
        rows->addWidget(new MetadataRow(QStringLiteral("File Last Modified:"),
                                        AnalysisPanelStyle::mediumDateShortTime(*info.fileModifiedDate)));
    }
    if (info.fileCreatedDate) {
        rows->addWidget(new MetadataRow(QStringLiteral("File Created Date:"),
                                        AnalysisPanelStyle::mediumDateShortTime(*info.fileCreatedDate)));
    }
    layout->addLayout(rows);
    return block;
}

QWidget* FileAnalyticsView::inventory(const DataFileInfo& info)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("inventory"));
    QVBoxLayout* layout = column(10, 0, block);
    layout->addLayout(AnalysisPanelStyle::headerRow("chart.bar.doc.horizontal", 14, Tint::accent,
                                                    QStringLiteral("Imported Record Inventory"),
                                                    AnalysisPanelStyle::font(TextStyle::headline), *this));
    // Created without a parent: the grid and its tiles come under `block` only when addLayout
    // takes the grid in at the end.
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(8);
    // Equal stretch and equal minimum widths let the two columns share the width evenly.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    // The order here is the order on the page, row by row from the left.
    RecordCountTile* const tiles[] = {
        new RecordCountTile(QStringLiteral("Individuals (INDI)"), info.totalIndividuals, std::nullopt, "person.2.fill",
                            Tint::blue),
        new RecordCountTile(QStringLiteral("Families (FAM)"), info.totalFamilies, std::nullopt, "house.fill",
                            Tint::purple),
        new RecordCountTile(QStringLiteral("Events (EVEN)"), info.totalEvents, std::nullopt, "calendar", Tint::orange),
        new RecordCountTile(QStringLiteral("Places (PLAC)"), info.totalPlaces, std::nullopt, "mappin.and.ellipse",
                            Tint::red),
        new RecordCountTile(QStringLiteral("Notes (NOTE)"), info.totalNotes, std::nullopt, "note.text", Tint::green),
        new RecordCountTile(QStringLiteral("File Size"), std::nullopt, info.fileSizeFormatted, "externaldrive.fill",
                            Tint::gray),
    };
    int index = 0;
    for (RecordCountTile* tile : tiles) {
        // Two tiles to a row: index 3 (places) goes to row 1, column 1, and index 5 (file size) to
        // row 2, column 1.
        grid->addWidget(tile, index / 2, index % 2);
        ++index;
    }
    layout->addLayout(grid);
    return block;
}

QWidget* FileAnalyticsView::closingLabel()
{
    auto* box = new RoundedBox(Tint::green, 0.08, 8);
    box->setObjectName(QStringLiteral("closingLabel"));
    QHBoxLayout* layout = row(10, box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(AnalysisPanelStyle::symbol("checkmark.seal.fill", 18, tint(Tint::green, *this), *this));
    QVBoxLayout* texts = column(2, 0);
    texts->addWidget(text(QStringLiteral("Integrity Verified"),
                          AnalysisPanelStyle::font(TextStyle::subheadline, QFont::DemiBold),
                          tint(Tint::primary, *this)));
    texts->addWidget(text(QStringLiteral("All records indexed and verified into live memory."),
                          AnalysisPanelStyle::font(TextStyle::caption2), tint(Tint::secondary, *this), true));
    // The stretch gives the texts the width beside the symbol, which the wrapping second line
    // needs.
    layout->addLayout(texts, 1);
    return box;
}
