/*
 * Lays out the document window's toolbar and redraws it from a computed state. Clicks go out to
 * the view model, the document's edit actions, the callbacks in actions_ or the export, print and
 * settings entry points. Changes come back as view model signals, all of which lead to refresh; it
 * computes a ToolbarModel state and applies it to the buttons. The two drop-down menus are
 * separate from that: they are refilled from the view model each time they are about to open.
 */
#include "app/MainToolbar.hpp"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QWidget>

#include "app/DocumentEditActions.hpp"
#include "canvas/SymbolIcons.hpp"
#include "publishing/HTMLExportWindowController.hpp"
#include "publishing/PrintManager.hpp"
#include "publishing/SettingsWindowController.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

constexpr int symbolSize = 18;
const QColor markingRed(0xD7, 0x00, 0x15);
const QColor unsavedOrange(0xFF, 0x95, 0x00);

QIcon symbolIcon(const QString& name)
{
    return SymbolIcons::icon(name.toStdString());
}

// The Save symbol with a small filled orange circle at its top-trailing corner.
QIcon iconWithUnsavedDot(const QIcon& base, qreal devicePixelRatio)
{
    // The canvas is 18 + 4 = 22 units a side. The symbol fills the lower left, from (0, 4) to (18,
    // 22), and the dot covers x 15 to 21 and y 0 to 6, so it overlaps the symbol's corner by 3 by
    // 2 units.
    const int side = symbolSize + 4;
    QPixmap canvas(QSize(side, side) * devicePixelRatio);
    // Set before the painter starts, so that drawing uses the 22-unit coordinates at any scale: at
    // a ratio of 2 the pixmap has 44 by 44 pixels.
    canvas.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    base.paint(&painter, QRect(0, 4, symbolSize, symbolSize));
    painter.setPen(Qt::NoPen);
    painter.setBrush(unsavedOrange);
    painter.drawEllipse(QRectF(side - 7, 0, 6, 6));
    painter.end();
    return QIcon(canvas);
}

// A stable name for a mode's button, for accessibility tools and tests.
QString caseName(TreeViewMode mode)
{
    switch (mode) {
    case TreeViewMode::ancestors:
        return QStringLiteral("ancestors");
    case TreeViewMode::descendants:
        return QStringLiteral("descendants");
    case TreeViewMode::hourglass:
        return QStringLiteral("hourglass");
    }
    return {};
}

}  // namespace

MainToolbar::MainToolbar(QuillometViewModel& viewModel, Actions actions, QWidget* parent)
    : QToolBar(QStringLiteral("Toolbar"), parent), viewModel_(viewModel), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(symbolSize, symbolSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A right click is not passed on to the parent, where a main window would offer its menu for
    // hiding toolbars.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // The button lambdas hold this plain pointer, so the view model has to outlive the toolbar's
    // use.
    QuillometViewModel* model = &viewModel_;

    // Navigation, at the leading edge.
    back_ = addButton("back", [model] { model->goBack(); });
    forward_ = addButton("forward", [model] { model->goForward(); });
    addSeparator();
    center_ = addButton("center", [model] { model->centerTree(); });

    // The layout-mode picker in the middle.
    auto* leadingSpace = new QWidget(this);
    leadingSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(leadingSpace);
    addWidget(buildViewModePicker());
    auto* trailingSpace = new QWidget(this);
    trailingSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(trailingSpace);

    // The primary actions at the trailing edge.
    missingData_ = new QToolButton(this);
    missingData_->setObjectName(QStringLiteral("toolbar.missingData"));
    missingData_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    missingData_->setPopupMode(QToolButton::InstantPopup);
    missingDataMenu_ = new QMenu(missingData_);
    missingData_->setMenu(missingDataMenu_);
    // The entries depend on the filter set at that moment, so they are made anew just before the
    // menu appears.
    connect(missingDataMenu_, &QMenu::aboutToShow, this, &MainToolbar::fillMissingDataMenu);
    addWidget(missingData_);

    generations_ = new QToolButton(this);
    generations_->setObjectName(QStringLiteral("toolbar.generations"));
    generations_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    generations_->setPopupMode(QToolButton::InstantPopup);
    generations_->setIcon(symbolIcon(QStringLiteral("rectangle.stack")));
    generationsMenu_ = new QMenu(generations_);
    generations_->setMenu(generationsMenu_);
    connect(generationsMenu_, &QMenu::aboutToShow, this, &MainToolbar::fillGenerationsMenu);
    addWidget(generations_);

    // The callback may be left unset, and calling an empty std::function throws, hence the test
    // here and in the open button.
    edit_ = addButton("edit", [this] {
        if (actions_.openEditor)
            actions_.openEditor();
    });
    // DocumentEditActions::current() is looked up at each click, not once while the toolbar is
    // built, so whichever actions are current then are used.
    undo_ = addButton("undo", [model] { DocumentEditActions::current().undo(*model); });
    redo_ = addButton("redo", [model] { DocumentEditActions::current().redo(*model); });
    // A failed save reaches the window's error alert through the view model.
    save_ = addButton("save", [model] { DocumentEditActions::current().save(*model); });
    minimap_ = addButton("minimap", [model] { model->setMinimapVisible(!model->isMinimapVisible()); });
    open_ = addButton("open", [this] {
        if (actions_.openFile)
            actions_.openFile();
    });
    website_ = addButton("website", [model] { HTMLExportWindowController::shared().show(*model); });
    print_ = addButton("print", [model] { PrintManager::printTree(*model); });
    pdf_ = addButton("pdf", [model] { PrintManager::exportPDF(*model); });
    inspector_ = addButton("inspector", [model] { model->setInspectorVisible(!model->isInspectorVisible()); });
    settings_ = addButton("settings", [] { SettingsWindowController::shared().show(); });

    // Gives both menus their entries from the start, before aboutToShow has ever fired.
    fillMissingDataMenu();
    fillGenerationsMenu();

    // The braced list needs elements of one type, so a signal with other parameters than these
    // cannot join it. A change signal listed here brings a full refresh, whichever value changed.
    for (auto signal : {&QuillometViewModel::historyIndexChanged, &QuillometViewModel::historyChanged,
                        &QuillometViewModel::databaseChanged, &QuillometViewModel::viewModeChanged,
                        &QuillometViewModel::missingDataFilterChanged, &QuillometViewModel::maxGenerationsChanged,
                        &QuillometViewModel::selectedPersonChanged, &QuillometViewModel::focusPersonChanged,
                        &QuillometViewModel::operationIndexChanged, &QuillometViewModel::isMinimapVisibleChanged,
                        &QuillometViewModel::isLoadingChanged, &QuillometViewModel::currentFilePathChanged}) {
        connect(&viewModel_, signal, this, &MainToolbar::refresh);
    }
    // Comes last because refresh writes to every action, mode button and drop-down button created
    // above.
    refresh();
}

// The action starts without text or icon; refresh supplies them through apply. The toolbar makes a
// button widget for the action, and the name is set on both so that either can be found by it.
QAction* MainToolbar::addButton(const char* name, std::function<void()> onTrigger)
{
    QAction* action = addAction(QString());
    const QString objectName = QStringLiteral("toolbar.") + QString::fromLatin1(name);
    action->setObjectName(objectName);
    if (QWidget* button = widgetForAction(action))
        button->setObjectName(objectName);
    connect(action, &QAction::triggered, this, [onTrigger = std::move(onTrigger)] { onTrigger(); });
    return action;
}

// The constructor calls this once; the buttons it puts into modeButtons_ are the ones refresh
// checks.
QWidget* MainToolbar::buildViewModePicker()
{
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("toolbar.viewMode"));
    picker->setAccessibleName(QString::fromLatin1(ToolbarModel::viewModePickerTitle));
    picker->setToolTip(QString::fromLatin1(ToolbarModel::viewModePickerHelp));
    // Wide enough for the three labels in the desktop font, which is larger than a segmented
    // control's.
    picker->setMaximumWidth(460);
    auto* layout = new QHBoxLayout(picker);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (TreeViewMode mode : allTreeViewModes) {
        auto* button = new QToolButton(picker);
        button->setObjectName(QStringLiteral("viewMode.") + caseName(mode));
        button->setText(QString::fromUtf8(toRawValue(mode)));
        button->setIcon(SymbolIcons::icon(iconName(mode)));
        button->setToolTip(QString::fromUtf8(tooltip(mode)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(false);
        group->addButton(button);
        layout->addWidget(button);
        modeButtons_[mode] = button;
        QuillometViewModel* model = &viewModel_;
        // Always through the view model's operation, which relayouts; the checked state
        // follows the view model.
        connect(button, &QToolButton::clicked, this, [this, model, mode] {
            // A click checks the button before this runs. The explicit refresh sets the checked
            // state from the view model again, even if setViewMode changed nothing and no signal
            // came.
            model->setViewMode(mode);
            refresh();
        });
    }
    return picker;
}

// Null for a mode without a button.
QToolButton* MainToolbar::viewModeButton(TreeViewMode mode) const
{
    auto it = modeButtons_.find(mode);
    return it == modeButtons_.end() ? nullptr : it->second;
}

void MainToolbar::fillMissingDataMenu()
{
    // Clearing deletes the old actions together with their connections, so refilling never leaves
    // two handlers for one entry.
    missingDataMenu_->clear();
    // A QMenu does not show its actions' tooltips unless told to.
    missingDataMenu_->setToolTipsVisible(true);
    missingDataMenu_->addSection(QString::fromLatin1(ToolbarModel::missingDataSectionTitle));
    QuillometViewModel* model = &viewModel_;
    for (const ToolbarModel::MissingDataChoice& choice : ToolbarModel::missingDataChoices) {
        QAction* action =
            missingDataMenu_->addAction(SymbolIcons::icon(choice.symbol), QString::fromUtf8(choice.label));
        action->setToolTip(QString::fromUtf8(choice.help));
        const MissingDataFilter filter = choice.filter;
        connect(action, &QAction::triggered, this, [model, filter] { model->setMissingDataFilter(filter); });
    }
    // The entry for clearing is offered only while a filter is set; with none there is nothing to
    // clear.
    if (viewModel_.missingDataFilter() != MissingDataFilter::none) {
        missingDataMenu_->addSeparator();
        QAction* clear = missingDataMenu_->addAction(QString::fromLatin1(ToolbarModel::clearHighlightingLabel));
        connect(clear, &QAction::triggered, this, [model] { model->setMissingDataFilter(MissingDataFilter::none); });
    }
}

void MainToolbar::fillGenerationsMenu()
{
    generationsMenu_->clear();
    // An empty result checks no entry, because an empty optional equals no count. With 3 only the
    // entry for three generations is checked, with 0 the one for all generations.
    const std::optional<int> checked =
        ToolbarModel::checkedGenerationChoice(viewModel_.maxGenerations(), viewModel_.isAllGenerations());
    QuillometViewModel* model = &viewModel_;
    // The outer lambda may capture by reference as it runs only inside this method. The one
    // connected to the action runs later, so it copies the model pointer and the count.
    auto addChoice = [&](const QString& text, int count) {
        QAction* action = generationsMenu_->addAction(text);
        action->setCheckable(true);
        action->setChecked(checked == count);
        // Choosing the checked item again changes nothing: the view model ignores an unchanged
        // depth.
        connect(action, &QAction::triggered, this, [model, count] { model->setMaxGenerations(count); });
    };
    // 0 is the depth that stands for all generations, both in the check mark and in the call to
    // setMaxGenerations.
    addChoice(QString::fromLatin1(ToolbarModel::allGenerationsLabel), 0);
    generationsMenu_->addSeparator();
    for (int n = 1; n <= ToolbarModel::maximumGenerationChoice; ++n)
        addChoice(ToolbarModel::generationChoiceLabel(n), n);
}

// The help text also serves as the action's text; the toolbar is icon-only, so its button does not
// draw it.
void MainToolbar::apply(QAction* action, const ToolbarModel::Item& item)
{
    action->setEnabled(item.enabled);
    action->setToolTip(item.help);
    action->setText(item.help);
    action->setIcon(symbolIcon(item.symbol));
}

// Takes one snapshot of the view model and the edit actions, so all buttons show the same moment.
// Setting the checked state emits no clicked signal, so a refresh does not set the view mode
// again.
void MainToolbar::refresh()
{
    state_ = ToolbarModel::compute(ToolbarModel::inputsFrom(viewModel_, DocumentEditActions::current()));
    apply(back_, state_.back);
    apply(forward_, state_.forward);
    apply(center_, state_.center);
    apply(edit_, state_.edit);
    apply(undo_, state_.undo);
    apply(redo_, state_.redo);
    apply(save_, state_.save);
    // apply has just put the plain symbol back, so the dot is drawn on a fresh icon: dots do not
    // pile up over repeated refreshes, and the dot disappears once saveShowsDot is false.
    if (state_.saveShowsDot)
        save_->setIcon(iconWithUnsavedDot(save_->icon(), devicePixelRatioF()));
    apply(minimap_, state_.minimap);
    apply(open_, state_.open);
    apply(website_, state_.website);
    apply(print_, state_.print);
    apply(pdf_, state_.pdf);
    apply(inspector_, state_.inspector);
    apply(settings_, state_.settings);

    // The mode buttons form an exclusive group, so checking the current mode's button is what
    // unchecks the previous one.
    for (auto& [mode, button] : modeButtons_)
        button->setChecked(mode == viewModel_.viewMode());

    missingData_->setText(state_.missingDataLabel);
    missingData_->setToolTip(state_.missingDataHelp);
    // The icon is tinted and the text coloured separately, because the style sheet's colour does
    // not reach the pixmap. The other branch must empty the style sheet, or the label would stay
    // red after the highlighting is cleared.
    if (state_.missingDataIsRed) {
        missingData_->setIcon(QIcon(SymbolIcons::tintedPixmap(state_.missingDataSymbol.toStdString(), symbolSize,
                                                              devicePixelRatioF(), markingRed)));
        missingData_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(markingRed.name()));
    } else {
        missingData_->setIcon(symbolIcon(state_.missingDataSymbol));
        missingData_->setStyleSheet(QString());
    }

    generations_->setText(state_.generationsLabel);
    generations_->setToolTip(state_.generationsHelp);
}
