/*
 * Owns the console's ordered list of channel strips and answers lookups by csID, wireless name,
 * panel position and audio input. Strips are created one at a time with an unused csID and a free
 * input, removed by position, or replaced wholesale from property dictionaries, after which the
 * hooks refresh channels, mapping and positions. Inputs run 0..availableChannels()-1 and -1 means
 * none; only strips inside that range get a stream index. Attached client slots hear of each add,
 * removal and stream-position change.
 */
#include "core/StripList.h"

#include "core/ChannelStripKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/PropertyList.h"
#include "platform/MainThread.h"

#include <QDebug>

#include <algorithm>

namespace {

// Attempts at drawing a csID no strip carries before giving up (with at most 128 strips among
// 2^32 values, a second draw is already rare).
constexpr int kMaxIdDraws = 1000;

// Page 0 of overallIndex is panel A; any other panel counts as page 1.
bool isPageA(const ChannelStripController& c) { return c.model().panel() == ChannelStripKeys::kPanelA; }

}  // namespace

StripList::StripList(const StripListHooks& hooks, std::shared_ptr<ChannelStripEnvironment> environment)
    : hooks_(hooks), environment_(environment ? std::move(environment) : ChannelStripEnvironment::standalone()) {}

// Without the hook no input exists: findFreeAudioInput returns -1 and no strip gets a stream
// index.
int StripList::availableChannels() const { return hooks_.availableChannels ? hooks_.availableChannels() : 0; }

bool StripList::actAsClient() const {
    return hooks_.actAsClient ? hooks_.actAsClient() : UserSettingsManager::sharedInstance().actAsClient();
}

bool StripList::setChannelStripControllers(const ChannelStripList& list) {
    KELMORA_ASSERT_MAIN_THREAD();
    // A list over the cap is refused and the current list stays; csIDs are taken as they are.
    if (list.size() > size_t(kMaxStrips)) return false;
    list_ = list;
    return true;
}

std::shared_ptr<ChannelStripController> StripList::controllerByID(qint64 csID, const ChannelStripList& list) {
    // The first strip with the csID wins; nullptr when none carries it.
    for (const auto& c : list) {
        if (c->model().csID() == csID) return c;
    }
    return nullptr;
}

std::shared_ptr<ChannelStripController> StripList::controllerByID(qint64 csID) const {
    return controllerByID(csID, list_);
}

int StripList::indexOfChannelStripID(qint64 csID) const {
    for (size_t i = 0; i < list_.size(); ++i) {
        if (list_[i]->model().csID() == csID) return int(i);
    }
    return -1;
}

std::shared_ptr<ChannelStripController> StripList::controllerByWirelessName(const QString& name) const {
    for (const auto& c : list_) {
        if (c->model().wirelessName() == name) return c;
    }
    return nullptr;
}

int StripList::overallIndex(int n, int page) const {
    // n=1 on page 0 over panels [A, B, A, A] returns 2. A page other than 0 or 1, or an n past the
    // page's last strip, returns the list size.
    if (page == 0 || page == 1) {
        int seen = 0;
        for (size_t i = 0; i < list_.size(); ++i) {
            if (isPageA(*list_[i]) != (page == 0)) continue;
            if (seen == n) return int(i);
            ++seen;
        }
    }
    return int(list_.size());
}

std::shared_ptr<ChannelStripController> StripList::controllerByIndexInPanel(const ChannelStripList& list, int n,
                                                                            const QString& panel) {
    int seen = 0;
    for (const auto& c : list) {
        if (c->model().panel() != panel) continue;
        // n counts from 0 among strips of that panel only; nullptr when the panel has n or fewer
        // strips.
        if (seen == n) return c;
        ++seen;
    }
    return nullptr;
}

int StripList::indexInPanel(const ChannelStripList& list, const ChannelStripController& controller) {
    int before = 0;
    for (const auto& c : list) {
        // Found by address, not csID: in [A1, B1, A2], A2 gives 1; a controller not in the list
        // gives -1.
        if (c.get() == &controller) return before;
        if (c->model().panel() == controller.model().panel()) ++before;
    }
    return -1;
}

int StripList::controllersInPanel(const ChannelStripList& list, const QString& panel) {
    return int(std::count_if(list.begin(), list.end(), [&](const auto& c) { return c->model().panel() == panel; }));
}

bool StripList::isInputChannelAvailable(int k) const {
    // -1 means no input, which any number of strips may share.
    if (k == -1) return true;
    return std::none_of(list_.begin(), list_.end(), [k](const auto& c) { return c->model().audioInput() == k; });
}

int StripList::findFreeAudioInput() const {
    const int n = availableChannels();
    if (!list_.empty()) {
        const int last = list_.back()->model().audioInput();
        // The input after the last strip's is tried first, so strips added in a row get
        // consecutive inputs: last 3, 8 channels, 4 free gives 4. Otherwise the lowest free input;
        // -1 when none is free.
        if (last >= 0 && last + 1 < n && isInputChannelAvailable(last + 1)) return last + 1;
    }
    for (int k = 0; k < n; ++k) {
        if (isInputChannelAvailable(k)) return k;
    }
    return -1;
}

int StripList::audioChannelCount() const {
    // Any input other than -1 counts, also one beyond availableChannels().
    return int(std::count_if(list_.begin(), list_.end(), [](const auto& c) { return c->model().audioInput() != -1; }));
}

int StripList::getInputStreamIndex(qint64 csID) const {
    const int n = availableChannels();
    const auto captured = [n](const ChannelStripController& c) {
        const int input = c.model().audioInput();
        return input >= 0 && input < n;
    };
    int before = 0;
    for (const auto& c : list_) {
        // With 4 channels and inputs [0, -1, 6, 2] the last strip gets 1 and the strip on input 6
        // gets -1.
        if (c->model().csID() == csID) return captured(*c) ? before : -1;
        if (captured(*c)) ++before;
    }
    return -1;
}

int StripList::getIndexOfCS(qint64 csID) const {
    int before = 0;
    for (const auto& c : list_) {
        // Unlike getInputStreamIndex an out-of-range input still counts: the same list gives the
        // last strip 2.
        const bool hasInput = c->model().audioInput() != -1;
        if (c->model().csID() == csID) return hasInput ? before : -1;
        if (hasInput) ++before;
    }
    return -1;
}

bool StripList::createChannelStrip() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (list_.size() >= size_t(kMaxStrips)) return false;
    auto strip = ChannelStripController::init(environment_, idSource_);
    // A drawn csID may repeat one in use: every lookup by csID would then find the other strip.
    int draws = 1;
    // Each redraw replaces the csID; after kMaxIdDraws draws in all the strip is dropped and the
    // list is unchanged.
    while (controllerByID(strip->model().csID())) {
        if (draws++ >= kMaxIdDraws) {
            qWarning("Could not draw an unused strip identifier");
            return false;
        }
        strip->model().setCsID(ChannelStripModel::drawCsID(idSource_));
    }
    const int input = findFreeAudioInput();
    strip->model().setAudioInput(input);
    // Input 4 names the strip "Ch 5".
    strip->model().setName(QStringLiteral("Ch %1").arg(input + 1));
    // Marked changed before it joins the list, updated after, and handed to client slots last.
    strip->changed(StripField::Appearance);
    list_.push_back(strip);
    strip->update();
    if (clientSlots_) clientSlots_->addController(*strip);
    return true;
}

bool StripList::removeChannelStrips(const QSet<int>& positions) {
    KELMORA_ASSERT_MAIN_THREAD();
    // At least one strip must remain; any position out of range refuses before anything is torn
    // down.
    if (positions.size() >= qsizetype(list_.size())) return false;
    for (int p : positions) {
        if (p < 0 || p >= int(list_.size())) return false;
    }
    QList<int> ascending = positions.values();
    std::sort(ascending.begin(), ascending.end());
    // Every strip is torn down before any erasure, while positions still point at the right
    // strips.
    for (int p : ascending) {
        ChannelStripController& strip = *list_[size_t(p)];
        strip.freeAudioBuffer();
        if (clientSlots_) clientSlots_->removeController(strip);
        if (strip.view()) strip.view()->removeFromSuperview();
    }
    // Erasing from the highest position keeps lower positions valid: {1, 3} erases 3, then 1.
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) list_.erase(list_.begin() + *it);
    if (hooks_.setLevelCounts) {
        hooks_.setLevelCounts(enabledChannels(ChannelStripKeys::kPanelA), enabledChannels(ChannelStripKeys::kPanelB));
    }
    return true;
}

StripList::LoadResult StripList::initFromProperyArray(const QVariantList& chanList) {
    CheckedStripList strips;
    int notStrips = 0;
    for (const QVariant& entry : chanList) {
        // Entries that are not dictionaries are counted and reported as refused, not loaded.
        if (entry.typeId() != QMetaType::QVariantMap) {
            ++notStrips;
            continue;
        }
        // Every per-strip array (level columns, page flags, meters) has 128 places.
        strips << entry.toMap();
    }
    return replaceStrips(strips, notStrips, strips.leftOut());
}

StripList::LoadResult StripList::loadStrips(const CheckedStripList& strips) {
    // What the show file held beyond the cap is in the file's own notes.
    return replaceStrips(strips, 0, 0);
}

StripList::LoadResult StripList::replaceStrips(const CheckedStripList& strips, int notStrips, int excess) {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : list_) {
        if (c->view()) c->view()->removeFromSuperview();
    }
    list_.clear();

    LoadResult result;
    for (const QVariantMap& entry : strips.entries()) {
        auto strip = ChannelStripController::initFromDictionary(entry, environment_);
        strip->changed(StripField::Appearance);
        // Stream positions stay -1 until updateInputStreamPositions assigns them.
        strip->model().setIndexInInputStream(-1);
        list_.push_back(strip);
    }
    result.loaded = int(list_.size());
    // With 3 non-dictionaries and 2 left out, refused is 5 and the message names both.
    result.refused = notStrips + excess;
    QStringList problems;
    if (excess > 0) {
        problems << QStringLiteral("The strip list holds %1 channel strips; only the first %2 were loaded.")
                        .arg(result.loaded + excess)
                        .arg(kMaxStrips);
    }
    if (notStrips > 0) {
        problems
            << QStringLiteral("%1 entries of the strip list are not channel strips and were skipped.").arg(notStrips);
    }
    // An empty error means nothing was refused.
    result.error = problems.join(QLatin1Char(' '));
    if (!result.error.isEmpty()) qWarning().noquote() << result.error;

    // Channel mapping is skipped when acting as a client; the other hooks run in this order either
    // way.
    if (hooks_.updateChannels) hooks_.updateChannels();
    if (!actAsClient() && hooks_.mapChannels) hooks_.mapChannels();
    if (hooks_.updatePositions) hooks_.updatePositions();
    return result;
}

QVariantList StripList::propertyArray() const {
    QVariantList out;
    out.reserve(qsizetype(list_.size()));
    for (const auto& c : list_) out.append(c->propertyWithMicChecks());
    return out;
}

void StripList::updateInputStreamPositions() {
    KELMORA_ASSERT_MAIN_THREAD();
    // By list position rather than by csID, so that two strips sharing a csID (possible in old
    // show files) each get their own stream channel.
    const int n = availableChannels();
    int next = 0;
    for (const auto& c : list_) {
        const int input = c->model().audioInput();
        const bool captured = input >= 0 && input < n;
        // With 4 channels, inputs [2, -1, 7, 0] give positions 0, -1, -1, 1.
        c->model().setIndexInInputStream(captured ? next++ : -1);
    }
    if (clientSlots_) {
        for (const auto& c : list_) clientSlots_->updateController(*c);
    }
}

void StripList::validatePanels(const QVariantMap& showFile) const {
    // Only logs. The console's strips and the file's strip list add into the same counts, so
    // "Master" logs their sum.
    int a = 0;
    int other = 0;
    for (const auto& c : list_) (isPageA(*c) ? a : other)++;
    const auto countList = [](const QVariant& list, int& pageA, int& pageOther) {
        if (list.typeId() != QMetaType::QVariantList) return;
        for (const QVariant& entry : list.toList()) {
            // An entry that is not a dictionary or has no text panel counts as another panel.
            const QString panel = PropertyList::stringOr(entry.toMap().value(ChannelStripKeys::kPanel), QString());
            (panel == ChannelStripKeys::kPanelA ? pageA : pageOther)++;
        }
    };
    countList(showFile.value(ChannelStripKeys::kChanList), a, other);
    qInfo("Master %d - %d", a, other);
    const QVariant clients = showFile.value(ChannelStripKeys::kClients);
    // Without a client list only the Master line is logged.
    if (clients.typeId() != QMetaType::QVariantList) return;
    for (const QVariant& client : clients.toList()) {
        int ca = 0;
        int cother = 0;
        countList(client.toMap().value(ChannelStripKeys::kControllers), ca, cother);
        qInfo("Client %d - %d", ca, cother);
    }
}
