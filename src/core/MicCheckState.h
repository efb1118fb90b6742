#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One strip's mic-check record for one act of the show. Only needsChecking and note are
// stored (in the show file's "micCheckStates"); checked, user and time live for the run.
//
// Thread contract: main thread only.
class MicCheckState {
public:
    MicCheckState();

    // The stored form {"needsChecking", "note"}; a record without a note writes "".
    QVariantMap propertyDic() const;
    // needsChecking from "needsChecking" when present (YES otherwise); note from "note" when
    // present (unchanged otherwise). A value of the wrong type counts as missing.
    void readFromPropertyDic(const QVariantMap& dictionary);

    QDateTime time() const { return time_; }
    void setTime(const QDateTime& v) { time_ = v; }
    QString user() const { return user_; }
    void setUser(const QString& v) { user_ = v; }
    QString note() const { return note_; }
    void setNote(const QString& v) { note_ = v; }
    bool checked() const { return checked_; }
    void setChecked(bool v) { checked_ = v; }
    bool needsChecking() const { return needsChecking_; }
    void setNeedsChecking(bool v) { needsChecking_ = v; }

private:
    QDateTime time_;
    QString user_;
    QString note_;
    bool checked_ = false;
    bool needsChecking_ = true;
};
