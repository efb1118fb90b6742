/*
 * Lays the console's strip tiles out on two page widgets inside one scroll area, with one
 * history-grid overlay per page, and only the visible page's overlay parented and drawing. install
 * points the manager's and the level history's hooks at this object, and those hooks drive
 * updateChannels, updatePositions, drawChannels and the grids' level counts. The pages and grids
 * exist only after the first setSuperView, and every layout step returns early before then. layout
 * takes the column count from the viewport width, sizes both pages, then places each tile in its
 * cell. The destructor clears every installed hook so nothing calls back into a destroyed object.
 */
#include "stripviews/StripPages.h"

#include "audio/LongBufferManager.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/GroupButton.h"

#include <QDebug>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

using namespace StripGeometry;

StripPage::StripPage(QWidget* parent) : QWidget(parent) {}

// Tiles belong to their strip controllers, so they are unparented here, before QWidget's
// destructor would delete its children.
StripPage::~StripPage() { releaseTiles(); }

void StripPage::releaseTiles() {
    for (ChannelStrip* tile : findChildren<ChannelStrip*>(Qt::FindDirectChildrenOnly)) {
        tile->hide();
        tile->setParent(nullptr);
    }
}

namespace {
// Each collaborator the caller left empty is filled from the manager's standard set, so only the
// ones given override the defaults.
LevelDisplayFeed::Collaborators feedCollaborators(const ChannelStripManager& manager,
                                                  LevelDisplayFeed::Collaborators given) {
    LevelDisplayFeed::Collaborators standard = LevelDisplayFeed::standard(manager);
    if (!given.strips) given.strips = standard.strips;
    if (!given.receiver) given.receiver = standard.receiver;
    if (!given.now) given.now = standard.now;
    return given;
}
}  // namespace

StripPages::StripPages(ChannelStripManager& manager, LongBufferManager* histories,
                       LevelDisplayFeed::Collaborators receivers, DisplaySettings display, QObject* parent)
    : QObject(parent), manager_(manager), histories_(histories), display_(display),
      feed_(feedCollaborators(manager, std::move(receivers))) {
    // scrolling_ turns false 500 ms after the last scrollbar move, because scrollViewScrolled
    // restarts this single-shot timer on every move.
    scrollTimer_.setSingleShot(true);
    scrollTimer_.setInterval(500);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { scrolling_ = false; });
}

// The hook lambdas capture this, so they are cleared before the manager or level history can call
// them again.
StripPages::~StripPages() {
    auto& hooks = manager_.hooks();
    hooks.updateChannels = nullptr;
    hooks.updatePositions = nullptr;
    hooks.setLevelCounts = nullptr;
    hooks.drawChannels = nullptr;
    if (histories_) {
        histories_->collaborators().replaceLevelsWithReceiverLevels = nullptr;
        histories_->collaborators().updateLevels = nullptr;
    }
    // takeWidget stops the scroll area from owning the visible page, so the delete below is the
    // only one.
    if (superView_) superView_->takeWidget();
    // The hidden grid has no parent, so only this delete frees it; QPointer skips any grid already
    // destroyed.
    for (auto& ekg : ekg_) delete ekg.data();
    for (auto& panel : panels_) delete panel.data();
}

QList<GroupButton*> StripPages::groupButtons() const {
    QList<GroupButton*> buttons;
    for (const auto& b : groupButtons_)
        if (b) buttons.append(b.data());
    return buttons;
}

void StripPages::install() {
    auto& hooks = manager_.hooks();
    hooks.updateChannels = [this] { updateChannels(); };
    hooks.updatePositions = [this] { updatePositions(); };
    // The two counts go to the page A and page B grids; the checks matter because the grids exist
    // only after setSuperView.
    hooks.setLevelCounts = [this](int a, int b) {
        if (ekg_[0]) ekg_[0]->setLevelCount(a);
        if (ekg_[1]) ekg_[1]->setLevelCount(b);
    };
    hooks.drawChannels = [this] { drawChannels(); };
    if (histories_) {
        histories_->collaborators().replaceLevelsWithReceiverLevels = [this](std::uint8_t* column,
                                                                             const ChannelStripList& strips) {
            feed_.replaceLevelsWithReceiverLevels(column, strips);
        };
        histories_->collaborators().updateLevels = [this](const std::uint8_t* column) { feed_.updateLevels(column); };
    }
}

void StripPages::setSuperView(QScrollArea* scrollArea) {
    // When moving to another scroll area, the old one stops being watched and gives the page back
    // instead of deleting it later.
    if (superView_ && superView_ != scrollArea) {
        superView_->viewport()->removeEventFilter(this);
        superView_->takeWidget();
    }
    superView_ = scrollArea;
    viewport_ = scrollArea ? scrollArea->viewport() : nullptr;
    if (!scrollArea) return;
    // A strip area that goes first takes no more layout calls (its viewport resizes while it dies).
    // One watch at a time (a lambda cannot be a unique connection).
    disconnect(superViewGone_);
    superViewGone_ = connect(scrollArea, &QObject::destroyed, this, [this] { viewport_ = nullptr; });
    // Only the first call builds the two pages and their grids; each page starts one cell high
    // until updateSizes sets its real height.
    if (!panels_[0]) {
        for (size_t i = 0; i < 2; ++i) {
            panels_[i] = new StripPage();
            panels_[i]->setObjectName(i == 0 ? QStringLiteral("panelA") : QStringLiteral("panelB"));
            panels_[i]->resize(scrollArea->viewport()->width(), kCellSize);
            ekg_[i] = new HistoryGridOverlay(panels_[i], display_);
            ekg_[i]->setObjectName(i == 0 ? QStringLiteral("ekgA") : QStringLiteral("ekgB"));
            ekg_[i]->setGeometry(0, 0, panels_[i]->width(), panels_[i]->height());
            // Each drag builds a fresh StripReorder, so it uses the engine_ and histories_ current
            // at the time of the move.
            ekg_[i]->setCollaborators({&manager_, [this](int from, int to) {
                                           return StripReorder(manager_, histories_, engine_).moveStrip(from, to);
                                       }});
        }
        feed_.setGrids(ekg_[0]->gridTarget(), ekg_[1]->gridTarget());
        ekg_[0]->setLevelCount(manager_.list().enabledChannels(QStringLiteral("A")));
        ekg_[1]->setLevelCount(manager_.list().enabledChannels(QStringLiteral("B")));
    }
    // The page is not resized by the area: updateSizes sets its height, and that height sets the
    // scroll range. Columns fit the width, so there is no horizontal scrolling.
    scrollArea->setWidgetResizable(false);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (scrollArea->widget() != visiblePanel()) {
        scrollArea->takeWidget();
        scrollArea->setWidget(visiblePanel());
    }
    // Viewport resizes reach eventFilter, which lays out again.
    scrollArea->viewport()->installEventFilter(this);
    // UniqueConnection keeps repeated setSuperView calls from stacking connections.
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &StripPages::scrollViewScrolled,
            Qt::UniqueConnection);
    attachVisibleGrid();
}

void StripPages::setGroupButtonView(QWidget* area) {
    groupButtonView_ = area;
    // Buttons are made once; later calls only record the area.
    if (!area || !groupButtons_.isEmpty()) return;
    // For example, an 800 px wide area gives 100 px buttons, with button n at x = (n - 1) * 100.
    const float w = float(area->width()) * 0.125f;
    const float h = float(area->height());
    GroupButtonsModel& model = manager_.groups().groupButtons();
    for (int n = 1; n <= 8; ++n) {
        auto* button = new GroupButton(QStringLiteral("Gr %1").arg(n), model.color(n),
                                       QRectF((n - 1) * double(w), 0, w, h), n, manager_.notifications(), area);
        button->setState(GroupStateOff);
        button->bindTo(&model);
        button->show();
        groupButtons_.append(button);
    }
}

// Any stored value other than 1 means page A.
int StripPages::panelIndex() const { return manager_.panelIndex() == 1 ? 1 : 0; }

void StripPages::setPanelIndex(int page) {
    // The manager stores the page first, so panelIndex already returns it even while no pages
    // exist.
    manager_.setPanelIndex(page);
    if (!superView_ || !panels_[0]) return;
    if (superView_->widget() != visiblePanel()) {
        superView_->takeWidget();
        superView_->setWidget(visiblePanel());
    }
    attachVisibleGrid();
    layout();
}

// Only the visible grid keeps a parent; drawChannels relies on that to decide whether a grid draws
// or only updates its values.
void StripPages::attachVisibleGrid() {
    const size_t visible = size_t(panelIndex());
    for (size_t i = 0; i < 2; ++i) {
        if (!ekg_[i]) continue;
        if (i == visible) {
            ekg_[i]->setParent(panels_[i]);
            ekg_[i]->setGeometry(0, 0, panels_[i]->width(), panels_[i]->height());
            ekg_[i]->show();
            ekg_[i]->raise();
        } else {
            ekg_[i]->hide();
            ekg_[i]->setParent(nullptr);
        }
    }
    scrollUp();
}

void StripPages::layout() {
    // laying_ blocks re-entry: resizing the pages can show a scrollbar and resize the viewport,
    // which would call layout again through eventFilter.
    if (!superView_ || laying_) return;
    laying_ = true;
    display_.setColumns(columnsForWidth(superView_->viewport()->width()));
    updateSizes();
    updatePositions();
    laying_ = false;
}

void StripPages::updateSizes() {
    if (!superView_ || !panels_[0]) return;
    // Both pages take the height computed from the visible page's enabled-strip count.
    const QString page = panelIndex() == 1 ? QStringLiteral("B") : QStringLiteral("A");
    const int n = manager_.list().enabledChannels(page);
    const int c = safeColumns(display_.columns());
    const double h = pageHeight(n, c, superView_->viewport()->height());
    const int w = superView_->viewport()->width();
    for (size_t i = 0; i < 2; ++i) {
        panels_[i]->resize(w, int(h));
        ekg_[i]->setGeometry(0, 0, w, int(h));
    }
}

void StripPages::updatePositions() {
    if (!panels_[0]) return;
    const ChannelStripList& list = manager_.list().channelStripControllers();
    std::vector<bool> onB;
    onB.reserve(list.size());
    for (const auto& c : list) onB.push_back(c->model().panel() == QLatin1String("B"));
    // Without a scroll area, page A's own size stands in for the viewport.
    const double areaWidth = superView_ ? superView_->viewport()->width() : panels_[0]->width();
    const double areaHeight = superView_ ? superView_->viewport()->height() : panels_[0]->height();
    // layout_.cells is indexed by list position and gives each strip its page and cell, built from
    // the same list as the loop below.
    layout_ = layoutPages(onB, areaWidth, areaHeight, panelIndex());
    // The columns the grids draw with are the settings' (the window sets them before a layout).
    const int c = safeColumns(display_.columns());
    for (size_t p = 0; p < list.size(); ++p) {
        auto* tile = dynamic_cast<ChannelStrip*>(list[p]->view());
        if (!tile) continue;
        const StripGeometry::PageLayout::Cell& cell = layout_.cells[p];
        StripPage* panel = panels_[size_t(cell.page)];
        // Reparenting happens only when a tile changes page.
        if (tile->parentWidget() != panel) tile->setParent(panel);
        tile->setGeometry(cellRect(cell.index, c).toRect());
        tile->show();
        ekg_[size_t(cell.page)]->watchStrip(tile);
    }
    scrollUp();
    attachVisibleGrid();
}

void StripPages::updateChannels() {
    qInfo("Updating channels...");
    const ChannelStripList& list = manager_.list().channelStripControllers();
    // panelArray_ holds 128 flags; strips past position 127 are not recorded.
    panelArray_.fill(false);
    for (size_t p = 0; p < list.size(); ++p) {
        ChannelStripController& c = *list[p];
        if (c.view()) c.view()->setTimeAdded(false);
        if (p < panelArray_.size()) panelArray_[p] = c.model().panel() == QLatin1String("B");
        // Each strip's recording buffer is allocated or freed to match its audioHistory setting;
        // strips that already match are left alone.
        if (c.model().audioHistory() && !c.audioAvailable())
            c.allocateAudioBuffer(ChannelStripController::kRecordingSeconds);
        else if (!c.model().audioHistory() && c.audioAvailable())
            c.freeAudioBuffer();
    }
    if (ekg_[0]) ekg_[0]->setLevelCount(manager_.list().enabledChannels(QStringLiteral("A")));
    if (ekg_[1]) ekg_[1]->setLevelCount(manager_.list().enabledChannels(QStringLiteral("B")));
    for (const auto& c : list) c->update();
    // With a scroll area the full layout also recomputes the column count; without one only
    // positions are updated.
    if (superView_)
        layout();
    else
        updatePositions();
    qInfo("Channels updated");
}

void StripPages::scrollUp() {
    if (superView_) superView_->verticalScrollBar()->setValue(0);
}

void StripPages::scrollViewScrolled() {
    scrolling_ = true;
    scrollTimer_.start();
}

// The parented, visible grid draws a frame; the detached one only updates its values, so it is
// current when shown.
void StripPages::drawChannels() {
    for (const auto& ekg : ekg_) {
        if (!ekg) continue;
        if (ekg->parentWidget())
            ekg->drawView();
        else
            ekg->updateValues();
    }
}

bool StripPages::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the current viewport trigger a layout. Returning false lets the viewport
    // still receive the event.
    if (event->type() == QEvent::Resize && viewport_ && watched == viewport_.data() && superView_) layout();
    return false;
}
