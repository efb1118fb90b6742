#pragma once

#include "core/PreferencesSchema.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class Alerts;
class ColorHelper;
class FileChooser;
class UserSettingsManager;

// The preferences file ("kpf"): an XML property list whose root holds "general" (the persisted
// user settings), "chat" (the custom messages, their MIDI triggers and "chatSettings") and
// "color" (the colour entries and "lineThickness").
//
// Reading takes outside bytes: the file is read only when it is a regular file of at most
// kMaxBytes, every key is checked by PreferencesSchema, keys that are no part of the preferences
// are left out and named, and a file with a wrong value changes nothing at all. Writing is atomic
// and a failure is reported.
//
// Thread contract: main thread only.
class UserPreferencesFile {
public:
    static inline const QString kExtension = QStringLiteral("kpf");
    // Far beyond any preferences file (a few kilobytes), far below what could hurt to read.
    static constexpr qint64 kMaxBytes = 256 * 1024;

    struct Stores {
        UserSettingsManager* settings = nullptr;
        ColorHelper* colors = nullptr;
    };

    // What an import did: `error` is empty when the file was taken over; `ignored` names the keys
    // left out ("part/key", or a top-level key alone).
    struct ImportResult {
        QString error;
        QStringList ignored;
        bool ok() const { return error.isEmpty(); }
    };

    // The root dictionary of the current preferences.
    static QVariantMap build(const Stores& stores);
    // Writes build() to `path` atomically; false (and why) when it could not.
    static bool write(const QString& path, const Stores& stores, QString* error = nullptr);

    // Reads and checks a file without changing anything.
    static PreferencesSchema::Check read(const QString& path, QString* error);
    // Reads, checks and takes over a file: chat entries into the user defaults, general settings
    // into the store (saved), colours into the user defaults (then the palette re-reads them).
    // Nothing changes when the file cannot be read or holds a wrong value.
    static ImportResult import(const QString& path, const Stores& stores);
    // Takes over a checked file.
    static bool apply(const PreferencesSchema::Check& check, const Stores& stores, QString* error);

    // Text of the first problem of a check, naming the part and the key.
    static QString describe(const PreferencesSchema::Problem& problem);
};

// The two menu commands: Export (save dialog, write, report a failure) and Import (open dialog,
// read, report a refusal or the ignored keys, then `imported` so the console redraws).
//
// Thread contract: main thread only.
class PreferencesFileCommands {
public:
    PreferencesFileCommands(UserPreferencesFile::Stores stores, FileChooser& files, Alerts& alerts,
                            std::function<void()> imported = {})
        : stores_(stores), files_(files), alerts_(alerts), imported_(std::move(imported)) {}

    // True when a file was written.
    bool exportUserPreferences();
    // True when a file was taken over.
    bool importUserPreferences();

    static inline const QString kImportProblem = QStringLiteral("Problem importing settings!");
    static inline const QString kExportProblem = QStringLiteral("Problem exporting settings!");
    // The ignored keys an alert names; the rest are counted, so a file with thousands of stray
    // keys still gives an alert that fits on the screen.
    static constexpr int kIgnoredKeysNamed = 5;
    static QString ignoredKeysText(const QStringList& ignored);

private:
    UserPreferencesFile::Stores stores_;
    FileChooser& files_;
    Alerts& alerts_;
    std::function<void()> imported_;
};
