#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/resource.h>

#include <csignal>

namespace {
QString storePath() { return kelmora::test::testHome() + "/config/kelmora/defaults.plist"; }
}  // namespace

TEST(UserDefaults, ValuesReachTheFileOnlyOnSynchronizeAndReadBackTyped) {
    UserDefaults d(storePath());
    EXPECT_FALSE(d.contains("a"));
    d.setValue("int", 5);
    d.setValue("real", 2.5);
    d.setValue("list", QVariantList{1, "x"});
    d.setValue("map", QVariantMap{{"k", true}});
    d.setValue("data", QByteArray("\x01\x02", 2));
    d.setValue("string", "text");
    EXPECT_TRUE(d.isDirty());
    EXPECT_FALSE(QFileInfo::exists(storePath()));

    QString error;
    ASSERT_TRUE(d.synchronize(&error)) << qPrintable(error);
    EXPECT_FALSE(d.isDirty());

    UserDefaults again(storePath());
    EXPECT_EQ(again.integerForKey("int"), 5);
    EXPECT_EQ(again.doubleForKey("real"), 2.5);
    EXPECT_EQ(again.integerForKey("real"), 2);
    EXPECT_EQ(again.arrayForKey("list")->size(), 2);
    EXPECT_EQ(again.dictionaryForKey("map")->value("k").toBool(), true);
    EXPECT_EQ(again.dataForKey("data"), QByteArray("\x01\x02", 2));
    EXPECT_EQ(again.stringForKey("string"), "text");
    // Wrong kinds read as missing.
    EXPECT_FALSE(again.stringForKey("int"));
    EXPECT_FALSE(again.integerForKey("string"));
    EXPECT_FALSE(again.dictionaryForKey("list"));
    EXPECT_FALSE(again.integerForKey("absent"));

    again.remove("int");
    again.setValue("string", QVariant());  // an invalid value removes the key
    ASSERT_TRUE(again.synchronize());
    UserDefaults third(storePath());
    EXPECT_FALSE(third.contains("int"));
    EXPECT_FALSE(third.contains("string"));
    EXPECT_TRUE(third.contains("real"));
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndReported) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"garbage", QByteArray("not a property list \x00\x01", 22)},
        {"array at the top", PropertyList::toXml(QVariantList{1, 2})},
        {"truncated xml", PropertyList::toXml(QVariantMap{{"soloOn", true}}).left(60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(storePath()).absolutePath()).removeRecursively();
        kelmora::test::writeFile(storePath(), c.content);

        UserDefaults d(storePath());
        EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
        EXPECT_FALSE(d.loadError().isEmpty());
        EXPECT_TRUE(d.loadError().contains(storePath()));

        // The unreadable bytes are kept beside, untouched; a later save never overwrites them.
        const QStringList aside =
            QDir(QFileInfo(storePath()).absolutePath()).entryList({"defaults.plist.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        const QString asidePath = QFileInfo(storePath()).absolutePath() + "/" + aside.first();
        EXPECT_TRUE(d.loadError().contains(asidePath));
        d.setValue("soloOn", false);
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(kelmora::test::readFile(asidePath), c.content);
        EXPECT_EQ(UserDefaults(storePath()).boolForKey("soloOn"), false);
    }
}

TEST(UserDefaults, SynchronizeReplacesTheFileWholeOrNotAtAll) {
    QDir(QFileInfo(storePath()).absolutePath()).removeRecursively();
    UserDefaults d(storePath());
    d.setValue("first", 1);
    ASSERT_TRUE(d.synchronize());
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(storePath()).constData(), &before), 0);

    // The new content goes to a fresh file renamed over the old one, so a reader never sees a
    // half-written store.
    d.setValue("second", 2);
    ASSERT_TRUE(d.synchronize());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(storePath()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(QDir(QFileInfo(storePath()).absolutePath()).entryList(QDir::Files), QStringList{"defaults.plist"});

    // A store that cannot be written reports it and leaves the file as it was: first a value
    // without a property-list form, then a disk that refuses the bytes. The file-size limit makes
    // every write past a few bytes fail with EFBIG, for root as for anyone else.
    d.setValue("point", QVariant::fromValue(QPoint(1, 2)));
    QString pointError;
    EXPECT_FALSE(d.synchronize(&pointError));
    EXPECT_FALSE(pointError.isEmpty());
    EXPECT_EQ(UserDefaults(storePath()).integerForKey("second"), 2);
    d.remove("point");

    d.setValue("third", 3);
    QString error;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = d.synchronize(&error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(d.isDirty());
    UserDefaults onDisk(storePath());
    EXPECT_EQ(onDisk.integerForKey("second"), 2);
    EXPECT_FALSE(onDisk.contains("third"));
}
