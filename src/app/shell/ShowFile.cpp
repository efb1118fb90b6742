/*
 * Turns a property-list root into a checked show. A root or strip list of the wrong shape refuses
 * the file with a reason, while smaller problems become notes for the operator. read and
 * readFirstVersion load the file through PropertyList and hand the root to parse or
 * parseFirstVersion; write hands a whole dictionary back. Missing keys take defaults, so an empty
 * dictionary gives a show with no strips, output channel 0 and no clients, snapshots or selected
 * snapshot.
 */
#include "app/shell/ShowFile.h"

#include "platform/PropertyList.h"

#include <QFileInfo>

namespace ShowFile {
namespace {

// Both ends belong to the range: 1 and 8 are groups, while 0 and 9 are not.
bool isGroup(qint64 g) { return g >= kFirstGroup && g <= kLastGroup; }

// Memberships of a snapshot outside groups 1..8 are taken out; counted in `dropped`.
QVariant checkedSnapshot(const QVariant& snapshot, int* dropped) {
    // Snapshots that are not dictionaries, or that have no list of channel settings, pass through
    // unchanged.
    if (snapshot.typeId() != QMetaType::QVariantMap) return snapshot;
    QVariantMap map = snapshot.toMap();
    const QVariant settings = map.value(Key::kChannelSettings);
    if (settings.typeId() != QMetaType::QVariantList) return map;
    QVariantList kept;
    for (const QVariant& entry : settings.toList()) {
        const auto group = PropertyList::toInteger(entry.toMap().value(Key::kGroupIndex));
        // An entry whose group is missing or not an integer stays. Any integer outside 1..8, 0
        // included, removes the whole entry.
        if (entry.typeId() == QMetaType::QVariantMap && group && !isGroup(*group)) {
            ++*dropped;
            continue;
        }
        kept.append(entry);
    }
    map.insert(Key::kChannelSettings, kept);
    return map;
}

}  // namespace

std::optional<Show> parse(const QVariant& root, QString* error) {
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error) *error = QStringLiteral("The file is not a show file (its content is not a dictionary).");
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    Show show;
    const QVariant chanList = map.value(Key::kChanList);
    // A missing list is allowed and gives no strips; only a present value of another kind refuses
    // the file.
    if (chanList.isValid() && chanList.typeId() != QMetaType::QVariantList) {
        if (error) *error = QStringLiteral("The file is not a show file (its channel strip list is not a list).");
        return std::nullopt;
    }
    const std::optional<CheckedStripList> strips = CheckedStripList::check(chanList.toList());
    if (!strips) {
        if (error) *error = QStringLiteral("The file is not a show file (a channel strip is not a dictionary).");
        return std::nullopt;
    }
    show.chanList = *strips;
    // leftOut counts the strips past kMaxStrips, so a file with 130 strips gives "holds 130 ...
    // only the first 128".
    if (strips->leftOut() > 0) {
        show.notes << QStringLiteral("The file holds %1 channel strips; only the first %2 were loaded.")
                          .arg(strips->size() + strips->leftOut())
                          .arg(kMaxStrips);
    }
    // Wrong kinds count as missing: a non-integer output channel becomes 0, and a non-list clients
    // or snapshots value leaves that field empty.
    show.outputChannel = PropertyList::toInteger(map.value(Key::kOutputChannel)).value_or(0);
    if (map.value(Key::kClients).typeId() == QMetaType::QVariantList) show.clients = map.value(Key::kClients).toList();
    show.selectedSnapshot = PropertyList::toInteger(map.value(Key::kSelectedSnapshot));
    if (map.value(Key::kSnapshots).typeId() == QMetaType::QVariantList) {
        int dropped = 0;
        QVariantList snapshots;
        for (const QVariant& s : map.value(Key::kSnapshots).toList()) snapshots.append(checkedSnapshot(s, &dropped));
        show.snapshots = snapshots;
        if (dropped > 0) {
            show.notes << QStringLiteral("%1 group assignments outside groups %2-%3 were left out.")
                              .arg(dropped)
                              .arg(kFirstGroup)
                              .arg(kLastGroup);
        }
    }
    return show;
}

std::optional<FirstVersionShow> parseFirstVersion(const QVariant& root, QString* error) {
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error) *error = QStringLiteral("The file is not a show file (its content is not a dictionary).");
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    FirstVersionShow show;
    // A group entry that is not a dictionary, or that has no name, still adds an empty name, so
    // each entry keeps its position in the list.
    for (const QVariant& group : map.value(Key::kGroupList).toList()) {
        show.groupNames << PropertyList::stringOr(group.toMap().value(Key::kGroupName), QString());
    }
    const QVariant chanList = map.value(Key::kChanList);
    if (chanList.isValid() && chanList.typeId() != QMetaType::QVariantList) {
        if (error) *error = QStringLiteral("The file is not a show file (its channel strip list is not a list).");
        return std::nullopt;
    }
    int badGroups = 0;
    const QVariantList entries = chanList.toList();
    for (const QVariant& entry : entries) {
        const QVariantMap e = entry.toMap();
        FirstVersionStrip strip;
        // Strips with missing keys get a single-space name, pan 0 and both warnings on. The file
        // stores the disabled flags, hence the negation.
        strip.name = PropertyList::stringOr(e.value(Key::kChannelName), QStringLiteral(" "));
        strip.pan = int(PropertyList::integerOr(e.value(Key::kChannelPan), 0));
        strip.rfWarnEnabled = !PropertyList::boolOr(e.value(Key::kRfDisabled), false);
        strip.scpEnabled = !PropertyList::boolOr(e.value(Key::kDetectionDisabled), false);
        strip.wirelessName = PropertyList::stringOr(e.value(Key::kDeviceName), QString());
        const qint64 group = PropertyList::integerOr(e.value(Key::kGroupIndex), 0);
        // Here group 0 and negative values mean no group, and they are not counted. Only positive
        // values above 8 are counted and dropped: 9 is left out, while 3 is kept.
        if (group > 0 && !isGroup(group)) {
            ++badGroups;
        } else if (group > 0) {
            strip.group = int(group);
        }
        show.strips.append(strip);
    }
    if (badGroups > 0) {
        show.notes << QStringLiteral("%1 group assignments outside groups %2-%3 were left out.")
                          .arg(badGroups)
                          .arg(kFirstGroup)
                          .arg(kLastGroup);
    }
    return show;
}

std::optional<Show> read(const QString& path, QString* error) {
    QString why;
    // A read failure is reported with PropertyList's reason before any parsing.
    const auto root = PropertyList::readFile(path, &why);
    if (!root) {
        if (error) *error = QStringLiteral("The file could not be read: %1").arg(why);
        return std::nullopt;
    }
    return parse(*root, error);
}

std::optional<FirstVersionShow> readFirstVersion(const QString& path, QString* error) {
    QString why;
    const auto root = PropertyList::readFile(path, &why);
    if (!root) {
        if (error) *error = QStringLiteral("The file could not be read: %1").arg(why);
        return std::nullopt;
    }
    return parseFirstVersion(*root, error);
}

bool write(const QString& path, const QVariantMap& show, QString* error) {
    return PropertyList::writeFile(path, show, error);
}

QString documentName(const QString& path) { return QFileInfo(path).completeBaseName(); }

// Only the extension decides, ignoring case: "show.KLF" is first-version, while "show.klf2" is
// not.
bool isFirstVersion(const QString& path) {
    return QFileInfo(path).suffix().compare(kFirstVersionExtension, Qt::CaseInsensitive) == 0;
}

}  // namespace ShowFile
