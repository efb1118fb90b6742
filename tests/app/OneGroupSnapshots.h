#pragma once
// A snapshot store whose only snapshot (position 0) puts two strips, named by their ids, in
// group 1: what the group buttons act on in the window tests.

#include "core/StripSnapshot.h"

#include <memory>

class OneGroupSnapshots : public StripSnapshots {
public:
    OneGroupSnapshots(qint64 firstId, qint64 secondId) : snapshot_(std::make_shared<StripSnapshot>()) {
        snapshot_->channelSettings = {{firstId, 1}, {secondId, 1}};
    }
    std::shared_ptr<const StripSnapshot> currentSnapshot() const override { return snapshot_; }
    std::shared_ptr<const StripSnapshot> snapshotAt(qint64 position) const override {
        return position == 0 ? snapshot_ : nullptr;
    }

private:
    std::shared_ptr<StripSnapshot> snapshot_;
};
