/*
 * Test doubles for single strips. RecordingView writes every call a controller makes on its tile
 * into a shared ViewLog. Environment builds a standalone ChannelStripEnvironment whose view
 * factory makes one RecordingView and one log per strip, appended in creation order. Title mode,
 * players and sample rate are served from mutable fields, and the act count is fixed at 4.
 */
#pragma once

#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "core/ChannelStripState.h"
#include "core/ChannelStripView.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace striptest {

// What a strip tile was told, in order.
struct ViewLog {
    QStringList calls;
    QString title;
    // Stays at -99 until setInputChannel is called.
    int input = -99;
    QString alternative;
    bool hasAlternative = false;
    QByteArray image;
    int appearanceUpdates = 0;
    bool audioAvailableAtFirstAppearance = false;
    bool removed = false;
};

class RecordingView : public ChannelStripView {
public:
    RecordingView(std::shared_ptr<ViewLog> log, const ChannelStripController& strip)
        : log_(std::move(log)), strip_(strip) {}
    void updateAppearance(const ChannelStripState&) override {
        // The post-increment tests the count from before this call, so audioAvailable() is
        // captured on the first call only.
        if (log_->appearanceUpdates++ == 0) log_->audioAvailableAtFirstAppearance = strip_.audioAvailable();
        log_->calls << "appearance";
    }
    void setTitle(const QString& t) override {
        log_->title = t;
        log_->calls << "title";
    }
    void setInputChannel(int input) override {
        log_->input = input;
        log_->calls << "input";
    }
    void setAlternativeInputText(const QString& text) override {
        log_->alternative = text;
        log_->hasAlternative = true;
        log_->calls << "alternative";
    }
    void setImage(const QByteArray& data) override {
        log_->image = data;
        log_->calls << "image";
    }
    void removeFromSuperview() override {
        log_->removed = true;
        log_->calls << "removed";
    }

private:
    std::shared_ptr<ViewLog> log_;
    // Held by reference, so the view must not outlive the controller it reports on.
    const ChannelStripController& strip_;
};

// An environment without user settings whose strips get recording tiles; the log of the n-th
// tile made is logs[n].
struct Environment {
    std::shared_ptr<ChannelStripEnvironment> env = ChannelStripEnvironment::standalone();
    // A shared pointer, so the view factory can hold it without depending on this object's
    // address.
    std::shared_ptr<std::vector<std::shared_ptr<ViewLog>>> logs =
        std::make_shared<std::vector<std::shared_ptr<ViewLog>>>();
    int titleShows = StripTitleChannelName;
    QList<ChannelStripPlayer> players;
    int sampleRate = 4096;  // 1 s of recording = 8192 samples

    Environment() {
        // Capturing the shared vector by value keeps each log readable after its view is removed.
        env->makeView = [logs = logs](ChannelStripController& strip) -> std::unique_ptr<ChannelStripView> {
            logs->push_back(std::make_shared<ViewLog>());
            return std::make_unique<RecordingView>(logs->back(), strip);
        };
        // These callbacks capture this, so changing a field changes what strips see next; for the
        // same reason, copying is deleted below.
        env->titleShows = [this] { return titleShows; };
        env->players = [this] { return players; };
        env->sampleRate = [this] { return sampleRate; };
        env->actCount = [] { return 4; };
    }
    Environment(const Environment&) = delete;
};

}  // namespace striptest
