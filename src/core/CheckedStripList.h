#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// A strip list as a show file gives it ("chanList"), checked once: strip dictionaries only, at
// most kMaxStrips of them (the rest left out and counted). ShowFile::parse makes it and the strip
// list takes it as it is (StripList::loadStrips), so the list is not parsed twice.
class CheckedStripList {
public:
    static constexpr int kMaxStrips = 128;

    CheckedStripList() = default;
    // Nothing when an entry is not a dictionary.
    static std::optional<CheckedStripList> check(const QVariantList& chanList) {
        CheckedStripList checked;
        for (const QVariant& entry : chanList) {
            if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
            checked << entry.toMap();
        }
        return checked;
    }

    const QList<QVariantMap>& entries() const { return entries_; }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    // Entries that did not fit under the cap.
    int leftOut() const { return leftOut_; }
    QVariantList toVariantList() const {
        QVariantList list;
        list.reserve(entries_.size());
        for (const QVariantMap& entry : entries_) list.append(entry);
        return list;
    }

    // Appends a strip; beyond the cap it is left out and counted.
    CheckedStripList& operator<<(const QVariantMap& entry) {
        if (entries_.size() < kMaxStrips) {
            entries_.append(entry);
        } else {
            ++leftOut_;
        }
        return *this;
    }
    // Replaces the strip at a position (the position must exist).
    void replace(qsizetype position, const QVariantMap& entry) { entries_[position] = entry; }

private:
    QList<QVariantMap> entries_;
    int leftOut_ = 0;
};
