/*
 * Builds the update dialog once and afterwards only shows, hides and refills its parts. Button
 * clicks go to the controller, whose changed signal leads back to refresh(), which redraws
 * everything from the controller's current state. Two containers, one for an offered release and
 * one for the case without an offer, take turns being visible. The dialog holds the controller by
 * reference, so the controller must outlive it.
 */
#include "updater/UpdateSheet.hpp"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "updater/UpdateController.hpp"
#include "updater/UpdateService.hpp"

namespace {

// Plain text is set explicitly because a QLabel otherwise guesses the format, and release notes
// containing markup would be rendered instead of shown as written.
QLabel* label(const QString& name, QWidget* parent)
{
    auto* item = new QLabel(parent);
    item->setObjectName(name);
    item->setTextFormat(Qt::PlainText);
    item->setWordWrap(true);
    return item;
}

// Push buttons in a QDialog are auto-default unless told otherwise, so the Return key could press
// one of them, such as "Install and Restart". Both flags are cleared to prevent that.
QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* item = new QPushButton(text, parent);
    item->setObjectName(name);
    item->setAutoDefault(false);
    item->setDefault(false);
    return item;
}

// The factor scales the widget's current font size, so calling this twice on one widget would
// multiply both factors.
void setFontSize(QWidget* widget, double factor, bool bold)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

}  // namespace

UpdateSheet::UpdateSheet(UpdateController& controller, QWidget* parent) : QDialog(parent), controller_(controller)
{
    setObjectName(QStringLiteral("updateSheet"));
    setWindowTitle(QStringLiteral("Quillomet Updates"));
    setWindowModality(Qt::WindowModal);
    auto* rows = new QVBoxLayout(this);
    rows->setSpacing(16);
    rows->setContentsMargins(24, 24, 24, 24);
    // Ties the dialog's size to the layout's size hint: it grows and shrinks as refresh() shows or
    // hides parts, and the user can't resize it.
    rows->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = label(QStringLiteral("update.title"), this);
    title->setText(QStringLiteral("Quillomet Updates"));
    setFontSize(title, 1.5, true);
    // The fixed title width gives the sheet its width; the other labels wrap their text and have
    // no width of their own to hold it.
    title->setFixedWidth(520);
    rows->addWidget(title);
    installed_ = label(QStringLiteral("update.installed"), this);
    const UpdateService& service = UpdateService::shared();
    // Set once and not in refresh(), because the service fixes version and build when it is
    // constructed.
    installed_->setText(
        QStringLiteral("Installed: %1 (%2)")
            .arg(QString::fromStdString(service.currentVersion()), QString::fromStdString(service.currentBuild())));
    rows->addWidget(installed_);
    message_ = label(QStringLiteral("update.message"), this);
    rows->addWidget(message_);

    offer_ = new QWidget(this);
    auto* offerRows = new QVBoxLayout(offer_);
    offerRows->setContentsMargins(0, 0, 0, 0);
    offerRows->setSpacing(16);
    availableLine_ = label(QStringLiteral("update.available"), offer_);
    setFontSize(availableLine_, 1.0, true);
    offerRows->addWidget(availableLine_);
    notesArea_ = new QScrollArea(offer_);
    notesArea_->setObjectName(QStringLiteral("update.notesArea"));
    // Lets the notes label follow the viewport's width, so long lines wrap; with the horizontal
    // bar off, text that didn't wrap would be out of reach. Notes needing more than the maximum
    // height scroll vertically.
    notesArea_->setWidgetResizable(true);
    notesArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notesArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesArea_->setMaximumHeight(200);
    notes_ = label(QStringLiteral("update.notes"), notesArea_);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notesArea_->setWidget(notes_);
    offerRows->addWidget(notesArea_);
    auto* caption = label(QStringLiteral("update.caption"), offer_);
    caption->setText(QStringLiteral("The signed feed, SHA-256 checksum and Developer ID signature are checked before "
                                    "installation. Save your changes before restarting."));
    setFontSize(caption, 0.85, false);
    offerRows->addWidget(caption);
    auto* offerButtons = new QHBoxLayout;
    offerButtons->addStretch(1);
    laterButton_ = button(QStringLiteral("Later"), QStringLiteral("update.later"), offer_);
    installButton_ = button(QStringLiteral("Install and Restart"), QStringLiteral("update.install"), offer_);
    offerButtons->addWidget(laterButton_);
    offerButtons->addWidget(installButton_);
    offerRows->addLayout(offerButtons);
    rows->addWidget(offer_);

    noOffer_ = new QWidget(this);
    auto* noOfferRows = new QVBoxLayout(noOffer_);
    noOfferRows->setContentsMargins(0, 0, 0, 0);
    noOfferRows->setSpacing(16);
    feed_ = label(QStringLiteral("update.feed"), noOffer_);
    feed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFontSize(feed_, 0.85, false);
    noOfferRows->addWidget(feed_);
    auto* noOfferButtons = new QHBoxLayout;
    noOfferButtons->addStretch(1);
    checkAgainButton_ = button(QStringLiteral("Check Again"), QStringLiteral("update.checkAgain"), noOffer_);
    auto* closeButton = button(QStringLiteral("Close"), QStringLiteral("update.close"), noOffer_);
    noOfferButtons->addWidget(checkAgainButton_);
    noOfferButtons->addWidget(closeButton);
    noOfferRows->addLayout(noOfferButtons);
    rows->addWidget(noOffer_);

    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("update.progress"));
    // A range of 0 to 0 makes QProgressBar a busy indicator without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    rows->addWidget(busy_);

    // This button reads "Cancel" during a preparation and does the same work under both labels. It
    // closes through the controller directly and not through reject(), which would refuse while a
    // preparation runs. Cancelling comes first, then the sheet goes away.
    connect(laterButton_, &QPushButton::clicked, this, [this] {
        controller_.cancel();
        controller_.setShowSheet(false);
    });
    connect(installButton_, &QPushButton::clicked, this, [this] { controller_.install(); });
    connect(checkAgainButton_, &QPushButton::clicked, this, [this] { controller_.check(false); });
    connect(closeButton, &QPushButton::clicked, this, [this] { controller_.setShowSheet(false); });
    // With the sheet as context object, Qt drops these connections when the sheet is destroyed, so
    // the controller can't call into a dead dialog.
    connect(&controller_, &UpdateController::changed, this, &UpdateSheet::refresh);
    // The signal reports only later changes, so the first state has to be drawn here.
    refresh();
}

// Qt sends both the Escape key and the window's close button here. Returning early keeps the
// dialog open during a preparation, and "Cancel" remains the way out. Otherwise the controller
// learns of the closing before the dialog hides.
void UpdateSheet::reject()
{
    if (controller_.isPreparing())
        return;  // not while an installation is being prepared
    controller_.setShowSheet(false);
    QDialog::reject();
}

// Can run at any time and any number of times: it derives visibility, texts and enabled states
// from the controller and keeps no state between calls.
void UpdateSheet::refresh()
{
    const auto& message = controller_.message();
    message_->setVisible(message.has_value());
    if (message) {
        message_->setText(*message);
        QPalette palette = message_->palette();
        // Orange marks a failure. Only WindowText is overwritten, so PlaceholderText keeps its
        // muted colour in the label's palette and the next message without a failure can return to
        // it.
        palette.setColor(QPalette::WindowText,
                         controller_.failed() ? QColor(255, 149, 0) : palette.color(QPalette::PlaceholderText));
        message_->setPalette(palette);
    }
    const auto& offer = controller_.available();
    offer_->setVisible(offer.has_value());
    noOffer_->setVisible(!offer.has_value());
    if (offer) {
        availableLine_->setText(
            QStringLiteral("Available: %1 (%2)")
                .arg(QString::fromStdString(offer->version), QString::fromStdString(offer->buildOrZero())));
        // Hides the whole scroll area when a release has no notes, since an empty box would still
        // take up space.
        notesArea_->setVisible(offer->releaseNotes.has_value());
        notes_->setText(QString::fromStdString(offer->releaseNotes.value_or(std::string())));
        laterButton_->setText(controller_.isPreparing() ? QStringLiteral("Cancel") : QStringLiteral("Later"));
        // Blocks a second installation while one is being prepared, and an installation while a
        // check might still replace the offer.
        installButton_->setEnabled(!controller_.isPreparing() && !controller_.isChecking());
    } else {
        // Asks the service again on each refresh without an offer, so an edited feed setting
        // appears without reopening the sheet.
        feed_->setText(QString::fromStdString(UpdateService::shared().feedURL()));
        checkAgainButton_->setEnabled(!controller_.isChecking());
    }
    busy_->setVisible(controller_.isChecking() || controller_.isPreparing());
    // Determinate while the download reports how far it got.
    if (const auto& share = controller_.downloadProgress(); share && controller_.isPreparing()) {
        busy_->setRange(0, 100);
        // The cast cuts off the fraction: 0.5 gives 50 and 0.999 gives 99, so the bar is full only
        // once the share reaches 1.
        busy_->setValue(static_cast<int>(*share * 100));
    } else {
        busy_->setRange(0, 0);
    }
}
