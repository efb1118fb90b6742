#pragma once

#include "stripviews/HistoryGridOverlay.h"
#include "stripviews/LevelDisplayFeed.h"
#include "stripviews/StripGeometry.h"
#include "stripviews/StripReorder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class ChannelStripManager;
class GroupButton;
class LongBufferManager;
class QScrollArea;

// One strip page: holds the tiles of its page in their grid cells and the page's grid overlay.
// Tiles belong to their strip controllers, so a page lets go of them before it is destroyed.
class StripPage : public QWidget {
    Q_OBJECT
public:
    explicit StripPage(QWidget* parent = nullptr);
    ~StripPage() override;
    // Takes every tile out of the page (the strip controllers own them).
    void releaseTiles();
};

// The console's two strip pages, "A" and "B", in the main window's scrolling strip area: every
// strip tile in its cell of a grid of 128 x 128 cells (as many columns as fit, at least one), one
// level-history grid over each page, the page switch, the eight group buttons, and the level
// feed between the level history and the grids.
//
// How a window uses it:
//   StripPages pages(strips, &histories, receivers, display);  // the console's, from its composition
//   pages.install();                       // manager and history hooks
//   pages.setSuperView(scrollArea);        // when operation starts; lays out on every resize
//   pages.setGroupButtonView(groupArea);   // once, when the window is first shown
//   pages.setPanelIndex(1);                // the page button; lays out again
// The strip manager's hooks then lay the pages out after strip edits (updateChannels), set the
// grids' cell counts and redraw the visible grid at 20 Hz (drawChannels).
//
// Thread contract: main thread only.
class StripPages : public QObject {
    Q_OBJECT
public:
    // `receivers` is the feed's receiver lookup and clock; none (no receivers) when left empty.
    // The tiles and grids it makes, and its column count, read the display settings.
    StripPages(ChannelStripManager& manager, LongBufferManager* histories, LevelDisplayFeed::Collaborators receivers,
               DisplaySettings display, QObject* parent = nullptr);
    ~StripPages() override;

    // Installs the hooks: the manager's updateChannels, updatePositions, setLevelCounts and
    // drawChannels hooks; the level history's receiver-level and display hooks. The tiles
    // themselves come from the strip list's makeView, which the composition root sets
    // (StripTiles::factory through Console::setStripViews).
    void install();
    // Engine calls around a drag reorder (stopListening / startListening); unset: not called.
    void setEngine(StripReorder::Engine engine) { engine_ = std::move(engine); }

    // The strip area. The first call creates the pages and grids.
    void setSuperView(QScrollArea* scrollArea);
    QScrollArea* superView() const { return superView_; }
    // The group-button area: eight buttons side by side, each an eighth of its width.
    void setGroupButtonView(QWidget* area);
    QWidget* groupButtonView() const { return groupButtonView_; }
    QList<GroupButton*> groupButtons() const;

    // Shows page 0 ("A") or 1 ("B") and lays out.
    void setPanelIndex(int page);
    int panelIndex() const;

    // The main window's layout: columns from the strip area's width (at least one), then
    // updateSizes and updatePositions.
    void layout();
    void updateSizes();
    void updatePositions();
    // After the strip list or strip settings changed: page flags, recordings, grid cell counts,
    // every strip's tile, then the positions.
    void updateChannels();
    void scrollUp();
    // The strip area moved; scrolling() stays YES until 0.5 s after the last move.
    void scrollViewScrolled();
    bool scrolling() const { return scrolling_; }

    // The 20 Hz redraw: the visible page's grid draws a frame, the other stands still.
    void drawChannels();

    StripPage* panelA() const { return panels_[0]; }
    StripPage* panelB() const { return panels_[1]; }
    HistoryGridOverlay* ekgA() const { return ekg_[0]; }
    HistoryGridOverlay* ekgB() const { return ekg_[1]; }
    LevelDisplayFeed& feed() { return feed_; }
    // For each list position, YES when the strip is on page "B".
    const std::array<bool, 128>& panelArray() const { return panelArray_; }
    const StripGeometry::PageLayout& lastLayout() const { return layout_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChannelStripManager& manager_;
    LongBufferManager* histories_;
    DisplaySettings display_;
    StripReorder::Engine engine_;
    LevelDisplayFeed feed_;
    QPointer<QScrollArea> superView_;
    QPointer<QWidget> viewport_;
    QMetaObject::Connection superViewGone_;
    QPointer<QWidget> groupButtonView_;
    // Children of the group-button area, which owns them.
    QList<QPointer<GroupButton>> groupButtons_;
    std::array<QPointer<StripPage>, 2> panels_;
    std::array<QPointer<HistoryGridOverlay>, 2> ekg_;
    std::array<bool, 128> panelArray_{};
    StripGeometry::PageLayout layout_;
    bool scrolling_ = false;
    QTimer scrollTimer_;
    bool laying_ = false;

    StripPage* visiblePanel() const { return panels_[size_t(panelIndex() == 1 ? 1 : 0)]; }
    void attachVisibleGrid();
};
